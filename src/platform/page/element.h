// An element of a page: its tag and attributes, its children (elements and text), its inline style and
// the layout numbers a test gives it. One class serves every tag; what it answers to QueryInterface
// depends on the tag, so an anchor is an IHTMLAnchorElement, a form an IHTMLFormElement, an INPUT an
// IHTMLInputElement, a FRAME or IFRAME a frame (with the window it holds), a FRAMESET a frame set and an
// OBJECT an object element (with the control it hosts). Through IDispatch an element answers the members
// of those interfaces by name, then its attributes (which are also where script's expandos go: one that
// holds a function is called as a method), and an OBJECT then the members of its control.
//
// An element holds itself, its tag, its attributes, its texts and a LINK's sheet text from the memory account
// of the page it was made in (Document::Memory), with what the layout makes of them: what would take the
// page past its budget is refused, and leaves the element as it was (a script that asked for it gets
// E_OUTOFMEMORY); a page's own markup is built as far as the budget goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/memory_account.h"
#include "platform/com/com_ptr.h"
#include "platform/page/html_dom.h"
#include "platform/page/page_object.h"

namespace platform {

class Document;
class PageView;
class Style;
struct DispatchFace;
class StyleSheet;
class Window;
struct ParsedNode;

// The layout numbers of an element; the model has no layout engine, so a test or the page's builder sets
// them. scrollTop also changes through IHTMLElement2; the body's scrollLeft and scrollTop are how far its
// window's document is scrolled.
struct ElementLayout {
    int32_t offsetLeft = 0;
    int32_t offsetTop = 0;
    int32_t offsetWidth = 0;
    int32_t offsetHeight = 0;
    int32_t scrollWidth = 0;
    int32_t scrollHeight = 0;
    int32_t scrollTop = 0;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int32_t scrollLeft = 0;
    // Where its border box lies in its document; empty when it has none.
    RECT documentBox{};
};

// Whether elements of the tag hold no content (the markup's void elements, written with no end tag).
bool IsVoidElement(std::u16string_view tag);

class Element final : public IHTMLElement,
                      public IHTMLElement2,
                      public IHTMLDOMNode,
                      public IHTMLAnchorElement,
                      public IHTMLFormElement,
                      public IHTMLInputElement,
                      public IHTMLFrameBase,
                      public IHTMLFrameBase2,
                      public IHTMLFrameSetElement,
                      public IHTMLObjectElement,
                      public IDispatchEx {
public:
    enum class Kind { Generic, Anchor, Form, Input, Frame, FrameSet, Object, Script, Style, Link };

    // A child: an element, or a text when `element` is null.
    struct Node {
        ComPtr<Element> element;
        std::u16string text;
    };

    // A new element of the document (not yet in its tree). The tag is kept in upper case.
    static ComPtr<Element> Create(Document& owner, std::u16string_view tag);

    // ---- The model's own interface ----
    const std::u16string& Tag() const { return tag_; }
    Kind GetKind() const { return kind_; }
    Document* OwnerDocument() const { return owner_.Get(); }
    Element* Parent() const { return parent_; }
    const std::vector<Node>& Children() const { return Nodes(); }
    // One child, and how many there are, read without closing the gap that removals leave (see Nodes).
    size_t ChildCount() const { return children_.size() - gapSize_; }
    const Node& Child(size_t index) const { return children_[Slot(index)]; }
    // The elements below this one, in document order.
    std::vector<Element*> Descendants();
    // The first element in document order, this one first, whose id is `id`; null for none.
    Element* FindById(std::u16string_view id);
    // Whether the element is in its document's tree.
    bool IsConnected() const;

    // Attributes by name (any case), as text.
    std::optional<std::u16string> Attribute(std::u16string_view name) const;
    // False, setting nothing, when the page's account does not admit the value.
    bool SetAttribute(std::u16string_view name, std::u16string_view value);
    std::u16string Id() const { return Attribute(u"id").value_or(u""); }
    // The attributes that are set, in the order they were first set, with their values as text.
    std::vector<std::pair<std::u16string, std::u16string>> Attributes() const;

    void AppendChild(ComPtr<Element> child);
    // False, adding nothing, when the page's account does not admit the text.
    bool AppendText(std::u16string_view text);
    // Puts `text` in place of `count` characters from `at` of the text child at `child` (clamped to its
    // text); false when that child is an element or there is none, or the page's account does not admit
    // the text. The rest of the tree stays as it is.
    bool ReplaceChildText(size_t child, size_t at, size_t count, std::u16string_view text);
    void RemoveChildren();
    // Takes out the child at `index` as removeChild takes it out, without looking for it. Removals that go
    // forward (or back) through the children cost together one pass over them, not one pass each.
    void RemoveChildAt(size_t index) { DetachChild(index); }

    std::u16string InnerHtml() const;
    std::u16string OuterHtml() const;
    // Each false, changing nothing, when the page's account does not admit what the new content holds.
    bool SetInnerHtml(std::u16string_view html);
    // The same for nodes the caller built as the parser would have given them, for HTML the caller
    // writes itself and need not parse.
    bool SetInnerNodes(const std::vector<ParsedNode>& nodes);
    // put_innerHTML with such nodes: E_INVALIDARG for an element that holds no content.
    HRESULT PutInnerNodes(const std::vector<ParsedNode>& nodes);
    // The rendered text: blanks collapsed, BR and block boundaries as line breaks (CR LF).
    std::u16string InnerText() const;
    bool SetInnerText(std::u16string_view text);

    Style& InlineStyle();
    ElementLayout& Layout() { return layout_; }
    const ElementLayout& Layout() const { return layout_; }
    // The box as the page's current layout has it: a change that waits for its layout is laid out first.
    const ElementLayout& CurrentLayout();
    // The view that shows the element's top window in its tab window; null for none.
    PageView* ShowingView() const;
    const std::u16string& ReadyState() const { return readyState_; }
    void SetReadyState(std::u16string_view state) { readyState_ = std::u16string(state); }

    // FRAME and IFRAME: the window the element holds while it is in a window's document.
    Window* ContentWindow() const { return contentWindow_.Get(); }
    void SetContentWindow(ComPtr<Window> window);
    // OBJECT: the hosted object. An object that comes after the page was laid out is placed at once.
    void SetHostedObject(IDispatch* object);
    IDispatch* HostedObject() const { return hostedObject_.Get(); }
    // OBJECT: the page's layout gives the element its box (in the coordinates of the top window's content
    // area, empty when the element is not shown) and the visible part of it; a hosted object that is
    // placed in place (IOleInPlaceObject) moves its window there.
    void PlaceObject(const RECT& position, const RECT& clip);
    struct ObjectPlace {
        RECT position;
        RECT clip;
    };
    // The box the layout gave last; nullopt before the first layout.
    const std::optional<ObjectPlace>& ObjectPlacement() const { return objectPlace_; }
    // STYLE and LINK: the sheet, parsed from the element's text (STYLE) or the text loaded for it (LINK).
    StyleSheet* Sheet();
    // False, keeping an empty sheet, when the page's account does not admit the text.
    bool SetSheetText(std::u16string text);
    bool HasSheetText() const { return sheetText_.has_value(); }
    // LINK: the text loaded for the sheet; nullopt while none was.
    const std::optional<std::u16string>& SheetText() const { return sheetText_; }
    // The text of a STYLE or SCRIPT element.
    std::u16string TextContent() const;

    // Builds children from parsed nodes, as far as the page's account admits them (a page that loads,
    // the editor's scratch elements).
    void AppendParsed(const std::vector<ParsedNode>& nodes);
    // What an element of the tag holds of the page's memory before its attributes and texts.
    static size_t OwnBytes(std::u16string_view tag);
    // What a style sheet's text of that many characters holds, with what the layout keeps of it.
    static size_t SheetBytes(size_t chars);
    // What the page's layout makes of an element and of its texts, counted with them: a page on show keeps
    // a box for each element and for each word and each run of blanks of its texts, which take far more
    // than the characters themselves, and the characters again besides.
    static constexpr size_t kLaidOutElementBytes = 2048;
    static constexpr size_t kLaidOutRunBytes = 384;
    static constexpr size_t kLaidOutCharBytes = 64;
    // The layout writes out attributes and style sheets and keeps copies of them.
    static constexpr size_t kLaidOutAttributeCharBytes = 4;
    static constexpr size_t kLaidOutSheetCharBytes = 4;
    // Whether the page's account can take what HTML of that text may make, as far as the text tells
    // without parsing it: each "<" may begin an element. Asked before script's HTML is parsed, so that a
    // text that makes an element of every few characters is not parsed only to be refused.
    bool MayHoldHtml(std::u16string_view html);

    // A short description for the browser's journal: the tag, with "#id" when it has one.
    std::u16string Describe() const;

    WeakRef<Element> Weak() const { return anchor_.Ref(); }

    // ---- IUnknown and IDispatch ----
    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;
    HRESULT GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) override;

    // ---- IHTMLElement ----
    HRESULT setAttribute(const BSTR& name, const VARIANT& value, int32_t flags) override;
    HRESULT getAttribute(const BSTR& name, int32_t flags, VARIANT* value) override;
    HRESULT removeAttribute(const BSTR& name, int32_t flags, VARIANT_BOOL* removed) override;
    HRESULT get_id(BSTR* id) override;
    HRESULT put_id(const BSTR& id) override;
    HRESULT get_className(BSTR* className) override;
    HRESULT put_className(const BSTR& className) override;
    HRESULT get_tagName(BSTR* tag) override;
    HRESULT get_title(BSTR* title) override;
    HRESULT put_title(const BSTR& title) override;
    HRESULT get_parentElement(IHTMLElement** parent) override;
    HRESULT get_style(IHTMLStyle** style) override;
    HRESULT get_document(IDispatch** document) override;
    HRESULT get_innerHTML(BSTR* html) override;
    HRESULT put_innerHTML(const BSTR& html) override;
    HRESULT get_innerText(BSTR* text) override;
    HRESULT put_innerText(const BSTR& text) override;
    HRESULT get_outerHTML(BSTR* html) override;
    HRESULT insertAdjacentHTML(const BSTR& where, const BSTR& html) override;
    HRESULT click() override;
    HRESULT scrollIntoView(const VARIANT& alignToTop) override;
    HRESULT get_offsetLeft(int32_t* value) override;
    HRESULT get_offsetTop(int32_t* value) override;
    HRESULT get_offsetWidth(int32_t* value) override;
    HRESULT get_offsetHeight(int32_t* value) override;
    HRESULT get_offsetParent(IHTMLElement** parent) override;
    HRESULT get_children(IDispatch** children) override;
    HRESULT get_all(IDispatch** all) override;

    // ---- IHTMLElement2 ----
    HRESULT focus() override;
    HRESULT blur() override;
    HRESULT get_scrollHeight(int32_t* value) override;
    HRESULT get_scrollWidth(int32_t* value) override;
    HRESULT get_scrollTop(int32_t* value) override;
    HRESULT put_scrollTop(int32_t value) override;
    HRESULT get_clientHeight(int32_t* value) override;
    HRESULT get_clientWidth(int32_t* value) override;
    HRESULT get_readyState(VARIANT* state) override;

    // ---- IHTMLDOMNode ----
    HRESULT appendChild(IHTMLDOMNode* child, IHTMLDOMNode** result) override;
    HRESULT removeChild(IHTMLDOMNode* child, IHTMLDOMNode** result) override;
    HRESULT get_parentNode(IHTMLDOMNode** parent) override;
    HRESULT get_nodeName(BSTR* name) override;

    // ---- IHTMLAnchorElement, IHTMLFormElement, IHTMLInputElement, frames, OBJECT ----
    HRESULT get_href(BSTR* href) override;
    HRESULT put_href(const BSTR& href) override;
    HRESULT get_target(BSTR* target) override;
    HRESULT put_target(const BSTR& target) override;
    HRESULT get_action(BSTR* action) override;
    HRESULT put_action(const BSTR& action) override;
    HRESULT get_name(BSTR* name) override;
    HRESULT put_name(const BSTR& name) override;
    HRESULT item(const VARIANT& name, const VARIANT& index, IDispatch** element) override;
    HRESULT submit() override;
    HRESULT get_type(BSTR* type) override;
    HRESULT get_value(BSTR* value) override;
    HRESULT put_value(const BSTR& value) override;
    HRESULT get_src(BSTR* src) override;
    HRESULT put_src(const BSTR& src) override;
    HRESULT get_contentWindow(IHTMLWindow2** window) override;
    HRESULT get_rows(BSTR* rows) override;
    HRESULT put_rows(const BSTR& rows) override;
    HRESULT get_cols(BSTR* cols) override;
    HRESULT put_cols(const BSTR& cols) override;
    HRESULT get_object(IDispatch** object) override;
    HRESULT get_classid(BSTR* classId) override;

    // The node the IHTMLDOMNode pointer stands for; null when it is none of the model's.
    static Element* FromNode(IHTMLDOMNode* node);
    static Element* FromElement(IHTMLElement* element);

private:
    struct AttributeSlot {
        std::u16string name;
        VARIANT value;
        bool present = false;
    };

    Element(Document& owner, std::u16string tag);
    ~Element();

    // The DOM interfaces the element answers by name, for its tag; the array holds kMaxFaces.
    static constexpr size_t kMaxFaces = 5;
    size_t Faces(DispatchFace* faces);

    AttributeSlot* FindSlot(std::u16string_view name);
    const AttributeSlot* FindSlot(std::u16string_view name) const;
    // False, setting nothing, when the page's account does not admit the value.
    bool SetAttributeValue(std::u16string_view name, VARIANT value);
    static size_t SlotBytes(std::u16string_view name, const VARIANT& value);
    // What an attribute of that many characters of name and value holds.
    static size_t AttributeBytes(size_t chars);
    static size_t TextNodeBytes(std::u16string_view text);
    // What the parsed nodes would hold as elements and texts of the page.
    static size_t ParsedBytes(const std::vector<ParsedNode>& nodes);
    HRESULT GetTextAttribute(std::u16string_view name, BSTR* value) const;
    HRESULT PutTextAttribute(std::u16string_view name, const BSTR& value);
    bool Answers(const IID& iid) const;
    // Inserts the child at the position (children_.size() appends), taking it out of its old parent.
    void InsertChild(size_t position, ComPtr<Element> child);
    void DetachChild(size_t position);
    // The nodes parsed from the HTML, created as elements of the owner document, in document order as far
    // as the page's account admits them (`cut` is set at the first it refuses, and nothing more is built);
    // the texts among them are held by this element, which takes them in.
    std::vector<Node> BuildNodes(const std::vector<ParsedNode>& parsed, bool& cut);
    // All of them, or none (nullopt) when the account does not admit them all.
    std::optional<std::vector<Node>> BuildAllNodes(const std::vector<ParsedNode>& parsed);
    void AppendParsed(const std::vector<ParsedNode>& nodes, bool& cut);
    // The HTML of what the element holds; of the element's own start tag.
    void AppendHtml(std::u16string& out) const;
    void AppendStartTag(std::u16string& out) const;
    void AppendText(std::u16string& out) const;
    std::vector<ComPtr<Element>> FormControls();
    // The address a submission of this form goes to: the action with the form's fields as its query.
    std::u16string SubmissionUrl(const std::u16string& action);
    // Tells the document that the element changed, when it is in the document's tree.
    void NotifyChanged() const;

    RefCount refs_;
    std::u16string tag_;
    Kind kind_;
    WeakRef<Document> owner_;
    Element* parent_ = nullptr;  // the parent clears it when it lets the child go
    // The children, as Nodes() gives them; what removals took out is left as a gap (moved-from nodes,
    // holding nothing) of `gapSize_` nodes at `gapAt_`, which the next removal moves to its own place and
    // widens, and which any other use of the children closes.
    std::vector<Node>& Nodes() const;
    size_t Slot(size_t index) const { return index < gapAt_ ? index : index + gapSize_; }
    mutable std::vector<Node> children_;
    mutable size_t gapAt_ = 0;
    mutable size_t gapSize_ = 0;
    std::vector<AttributeSlot> attributes_;  // slots stay, so an attribute's dispid stays
    ComPtr<Style> style_;
    ElementLayout layout_;
    std::u16string readyState_;
    ComPtr<Window> contentWindow_;
    ComPtr<IDispatch> hostedObject_;
    std::optional<ObjectPlace> objectPlace_;
    ComPtr<StyleSheet> sheet_;
    std::optional<std::u16string> sheetText_;
    // Itself, its tag, attributes, text children, sheet text and the rules made of it.
    MemoryCharge held_;
    WeakAnchor<Element> anchor_{this};  // last, so references read null before the members go
};

}  // namespace platform
