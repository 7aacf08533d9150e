/*
 * A page is built as a detached tree, put in place as the root, and then its frames, scripts,
 * sheets and controls are brought alive in document order. That pass can stop at a script while
 * style sheets load and resume when the last one settles; the load event fires once parsing,
 * sheets and awaited frames are all done, and the parent page is told after it. Script can run in
 * the middle of many of these steps and replace the page or change the tree, so the code works on
 * held references and asks again whether the window still shows this document. Text the page keeps
 * is charged to a memory account before it is stored. The rest answers the interfaces that script
 * uses, mostly by passing to the tree, the window or the browser.
 */
#include "platform/page/document.h"

#include <algorithm>

#include "platform/base/call_scope.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_registry.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/browser.h"
#include "platform/page/collection.h"
#include "platform/page/element.h"
#include "platform/page/html_parser.h"
#include "platform/page/page_dispatch.h"
#include "platform/page/style.h"
#include "platform/page/url.h"
#include "platform/page/window.h"

namespace platform {

namespace {

// The out pointer is cleared before the collection is made, so a failure leaves null behind. The
// collection is built from the elements found at this moment.
template <typename I>
HRESULT PutCollection(const std::vector<Element*>& elements, const std::shared_ptr<MemoryAccount>& account,
                      I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const ComPtr<ElementCollection> collection = ElementCollection::Create(elements, account);
    if (!collection) return E_OUTOFMEMORY;
    return ComPtr<I>(collection.Get()).CopyTo(out);
}

// The word may stand anywhere in rel, in any case, so "Alternate StyleSheet" counts too.
bool IsStyleSheetLink(Element& element) {
    if (element.GetKind() != Element::Kind::Link) return false;
    const std::u16string rel = ToLower(element.Attribute(u"rel").value_or(u""));
    return rel.find(u"stylesheet") != std::u16string::npos;
}

std::u16string Code(HRESULT hr) { return Format(u"0x%08X", static_cast<uint32_t>(hr)); }

void Trace(std::u16string_view line) { CurrentDebugOutput().Write(std::u16string(line) + u"\r\n"); }

// The class id of an OBJECT element's classid attribute, "clsid:XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (the
// braces may be there or not).
std::optional<GUID> ClassIdOf(std::u16string_view text) {
    constexpr std::u16string_view kPrefix = u"clsid:";
    if (text.size() < kPrefix.size() || !EqualsNoCase(text.substr(0, kPrefix.size()), kPrefix))
        return std::nullopt;
    std::u16string id(text.substr(kPrefix.size()));
    // The opening brace decides for both: without it the pair is added, with it the text is taken
    // as it stands, closing brace included.
    if (!id.starts_with(u'{')) id = u"{" + id + u"}";
    return ParseGuid(std::u16string_view(id));
}

// Looks at direct children alone and compares the tag exactly, so callers pass it in capitals.
Element* FirstChildWithTag(const Element* parent, std::u16string_view tag) {
    if (!parent) return nullptr;
    for (const Element::Node& child : parent->Children()) {
        if (child.element && child.element->Tag() == tag) return child.element.Get();
    }
    return nullptr;
}

}  // namespace

// The document starts with an empty HTML, HEAD and BODY, so Head() and Body() answer before any
// text is loaded. Nothing is brought alive here; LoadParsed later replaces this tree.
ComPtr<Document> Document::Create(Window& window, std::u16string url) {
    ComPtr<Document> document;
    document.Attach(new Document(window, std::move(url)));
    ComPtr<Element> root = Element::Create(*document, u"HTML");
    root->AppendChild(Element::Create(*document, u"HEAD"));
    root->AppendChild(Element::Create(*document, u"BODY"));
    document->SetRoot(std::move(root));
    return document;
}

// Just a weak reference to the window is kept, so the document does not keep its window alive, and
// code that uses window_ must expect null.
Document::Document(Window& window, std::u16string url)
    : window_(window.Weak()), memory_(window.Memory()), held_(memory_), url_(std::move(url)) {}

Document::~Document() = default;

// Null when the interface belongs to some other implementation, or is null itself.
Document* Document::From(IHTMLDocument2* document) { return dynamic_cast<Document*>(document); }

uint32_t Document::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

// The document's own interfaces come first. The editor is asked just for those the document does
// not have; other errors go straight back to the caller.
HRESULT Document::QueryInterface(const IID& iid, void** object) {
    const HRESULT hr = AnswerQuery(
        FindPageInterface<IHTMLDocument2, IHTMLDocument3, IHTMLDOMNode, IServiceProvider, IOleContainer>(this,
                                                                                                         iid),
        static_cast<IHTMLDocument2*>(this), object);
    if (hr != E_NOINTERFACE || !editor_) return hr;
    return editor_->QueryInterface(iid, object);
}

HRESULT Document::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }

// Invoke lists the same three faces. Keep the two lists alike, or a name resolved here may find no
// member there.
HRESULT Document::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    return FacesGetIDsOfNames({{&DocumentMembers(), static_cast<IHTMLDocument2*>(this)},
                               {&Document3Members(), static_cast<IHTMLDocument3*>(this)},
                               {&NodeMembers(), static_cast<IHTMLDOMNode*>(this)}},
                              names, dispids);
}

HRESULT Document::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    const ComPtr<Document> held(this);  // a member may replace the document
    // What FacesInvoke returns is dropped, so this value is what the caller sees unless a member's
    // own result is written over it.
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    (void)FacesInvoke({{&DocumentMembers(), static_cast<IHTMLDocument2*>(this)},
                       {&Document3Members(), static_cast<IHTMLDocument3*>(this)},
                       {&NodeMembers(), static_cast<IHTMLDOMNode*>(this)}},
                      dispid, flags, params, result, &hr);
    return hr;
}

Browser* Document::GetBrowser() const {
    Window* window = window_.Get();
    return window ? window->GetBrowser() : nullptr;
}

Element* Document::Head() const { return FirstChildWithTag(root_.Get(), u"HEAD"); }

// The first BODY or FRAMESET directly under the root, so a page of frames has a body as well, and
// its load handler is fired on it.
Element* Document::Body() const {
    if (!root_) return nullptr;
    for (const Element::Node& child : root_->Children()) {
        if (child.element && (child.element->Tag() == u"BODY" || child.element->Tag() == u"FRAMESET")) {
            return child.element.Get();
        }
    }
    return nullptr;
}

// The root, then what lies below it. These are bare pointers that last no longer than the tree
// holds the elements; code that may run script has to take references first, as OnConnected does.
std::vector<Element*> Document::AllElements() const {
    if (!root_) return {};
    std::vector<Element*> all{root_.Get()};
    const std::vector<Element*> below = root_->Descendants();
    all.insert(all.end(), below.begin(), below.end());
    return all;
}

Element* Document::GetElementById(std::u16string_view id) const {
    return root_ ? root_->FindById(id) : nullptr;
}

namespace {

// The first element of the tree in document order, the root first, for which `match` answers true; null
// for none. Frames are looked up by name whenever script reaches one (`top._zor._zorhist`): the walk
// makes no list of the elements.
template <typename Match>
Element* FirstInTree(Element* root, Match&& match) {
    if (!root) return nullptr;
    // Children are pushed last to first, so the first one is popped next and a subtree is finished
    // before its sibling. For a root with A (holding A1) and B, the visits are root, A, A1, B.
    std::vector<Element*> stack{root};
    while (!stack.empty()) {
        Element* element = stack.back();
        stack.pop_back();
        if (match(*element)) return element;
        const std::vector<Element::Node>& children = element->Children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (child->element) stack.push_back(child->element.Get());
        }
    }
    return nullptr;
}

}  // namespace

// The match answers false each time, so the walk covers the whole tree and collects as it goes.
std::vector<Element*> Document::FrameElements() const {
    std::vector<Element*> frames;
    FirstInTree(root_.Get(), [&frames](Element& element) {
        if (element.GetKind() == Element::Kind::Frame) frames.push_back(&element);
        return false;
    });
    return frames;
}

// Compares the name of the frame's window, case included, not the element's name attribute. A
// frame that was given no window is therefore not found.
Element* Document::FrameElementNamed(std::u16string_view name) const {
    return FirstInTree(root_.Get(), [name](const Element& element) {
        const Window* frame = element.GetKind() == Element::Kind::Frame ? element.ContentWindow() : nullptr;
        return frame && frame->Name() == name;
    });
}

// STYLE elements and style-sheet LINKs in document order. Sheets brought in by "@import" are kept
// in importedSheets_ and are not in this list.
std::vector<StyleSheet*> Document::StyleSheets() const {
    std::vector<StyleSheet*> sheets;
    for (Element* element : AllElements()) {
        if (element->GetKind() == Element::Kind::Style || IsStyleSheetLink(*element)) {
            sheets.push_back(element->Sheet());
        }
    }
    return sheets;
}

// The old tree is disconnected while it is still the root, which unloads its frames and takes its
// controls off their sites. The new root is merely put in place; bringing it alive is left to the
// caller.
void Document::SetRoot(ComPtr<Element> root) {
    if (root_ && root_->IsConnected()) OnDisconnected(*root_);
    root_ = std::move(root);
}

void Document::LoadHtml(std::u16string_view html) { LoadParsed(ParseHtmlDocument(html)); }

void Document::LoadHtmlUtf8(std::string_view html) { LoadParsed(ParseHtmlDocumentUtf8(html)); }

void Document::LoadParsed(const ParsedNode& parsed) {
    // A call of its own: the frames it connects load once it is over, not inside it.
    const CallScope call;
    ComPtr<Element> root = Element::Create(*this, u"HTML");
    for (const auto& [name, value] : parsed.attributes)
        root->SetAttribute(name, value);
    root->AppendParsed(parsed.children);
    SetRoot(std::move(root));
    // Read before any script runs, so script sees the title. When the account has no room for the
    // new title, the old one stays.
    if (Element* title = FirstChildWithTag(Head(), u"TITLE")) {
        std::u16string text = title->TextContent();
        if (held_.Replace(TextBytes(title_.size()), TextBytes(text.size()))) title_ = std::move(text);
    }
    const ComPtr<Document> held(this);
    // The document's own load goes on until its load event.
    if (!loading_ && GetBrowser()) loading_ = PageLoad::Hold(CurrentLoad());
    // The tree must already be the root here: ConnectElements passes over elements that are not
    // connected, and script expects to find the whole page.
    OnConnected(*root_, Scripts::RunNow);
    if (!unloaded_) NotifyChanged();
    // A rest left over means the pass stopped at a script that waits for style sheets.
    // SheetSettled then finishes the parse in place of this call.
    if (parseRest_.empty()) ParseEnded();
}

void Document::ParseEnded() {
    parsed_ = true;
    CompleteLoadIfDone();
}

// The present load is kept while this document holds it, while it is held or open elsewhere, or
// when there is no browser to start another. Otherwise later work, such as a frame added by script
// long after the page loaded, gets a new load. Null is possible for a document without a browser.
std::shared_ptr<PageLoad> Document::CurrentLoad() {
    Browser* browser = GetBrowser();
    if (load_ && (loading_ || !browser || load_->Held() || load_->Open())) return load_;
    if (browser) load_ = browser->StartPageLoad();
    return load_;
}

// Just the last outstanding sheet moves things on: with two loading, the first call leaves the
// count at 1 and returns, the second resumes the page. A call with the count already at 0 does not
// push it below.
void Document::SheetSettled() {
    if (loadingSheets_ > 0) --loadingSheets_;
    if (loadingSheets_ > 0) return;
    const ComPtr<Document> held(this);
    if (!parseRest_.empty()) {
        // The rest is emptied before the pass resumes, because the pass may fill it again: a LINK
        // in the rest can start loading and the script behind it then waits in turn. In that case
        // the next settled sheet continues from there.
        ConnectElements(std::exchange(parseRest_, {}), Scripts::RunNow);
        if (!parseRest_.empty()) return;
        if (!unloaded_) NotifyChanged();
        ParseEnded();
        return;
    }
    CompleteLoadIfDone();
}

namespace {

// The addresses that the "@import" rules of a sheet name, as written: `@import url("a.css");`,
// `@import url(a.css) print;`, `@import "a.css";`.
std::vector<std::u16string> ImportedAddresses(std::u16string_view css) {
    std::vector<std::u16string> addresses;
    constexpr std::u16string_view kImport = u"@import";
    // The search resumes one character past the last match, so a rule that yields no address does
    // not stop the ones after it.
    for (size_t at = css.find(kImport); at != std::u16string_view::npos; at = css.find(kImport, at + 1)) {
        size_t next = at + kImport.size();
        while (next < css.size() &&
               (css[next] == u' ' || css[next] == u'\t' || css[next] == u'\n' || css[next] == u'\r'))
            ++next;
        std::u16string_view rest = css.substr(next);
        const bool url = rest.size() >= 4 && EqualsNoCase(rest.substr(0, 4), u"url(");
        if (url) rest.remove_prefix(4);
        while (!rest.empty() && rest.front() == u' ')
            rest.remove_prefix(1);
        if (rest.empty()) break;
        const char16_t quote = rest.front() == u'"' || rest.front() == u'\'' ? rest.front() : u'\0';
        if (quote) rest.remove_prefix(1);
        // A quoted address runs to its own quote and may hold blanks. An unquoted one ends at a
        // blank or at ")" after "url(", and at a blank or ";" otherwise: "url(a.css) print" gives
        // "a.css".
        const size_t end = quote ? rest.find(quote) : rest.find_first_of(url ? u") " : u"; ");
        if (end == std::u16string_view::npos || end == 0) continue;
        addresses.emplace_back(rest.substr(0, end));
    }
    return addresses;
}

}  // namespace

// The base is the address of the sheet that holds the rules, or of the page for a STYLE element,
// since relative addresses count from there.
void Document::LoadImports(std::u16string_view cssText, std::u16string_view base) {
    Browser* browser = GetBrowser();
    if (!browser || unloaded_) return;
    for (const std::u16string& address : ImportedAddresses(cssText)) {
        std::u16string url = ResolveUrl(base, address);
        // An address is asked for once per document. This also ends circles: when a.css imports
        // b.css and b.css imports a.css, the second request for a.css is dropped here.
        if (!importsAsked_.insert(url).second) continue;
        // No element is named, as an imported sheet belongs to none; its text is kept by address
        // in SetImportedSheet.
        browser->LoadStyleSheet(*this, nullptr, std::move(url));
    }
}

void Document::SetImportedSheet(const std::u16string& url, std::u16string text) {
    std::u16string& kept = importedSheets_[url];
    // Held as a LINK's sheet is: one past the account is empty.
    if (!held_.Replace(Element::SheetBytes(kept.size()), Element::SheetBytes(text.size()))) {
        // The old text goes in this case too, so its share is given back before the empty text
        // replaces it.
        held_.Give(Element::SheetBytes(kept.size()));
        text.clear();
    }
    kept = std::move(text);
    // Sheets can import further sheets. Their addresses resolve against this one, so "b.css" named
    // in "css/a.css" is "css/b.css".
    LoadImports(kept, url);
    NotifyChanged();
}

void Document::AwaitFrame(Window& frame) { awaitedFrames_.push_back(frame.Weak()); }

// Drops each entry for this frame along with those whose window is gone. A frame that was not
// awaited does no harm: the call then merely checks again whether the load is done.
void Document::FrameSettled(Window& frame) {
    std::erase_if(awaitedFrames_, [&frame](const WeakRef<Window>& awaited) {
        return !awaited.Get() || awaited.Get() == &frame;
    });
    CompleteLoadIfDone();
}

// Called whenever something the load waits for may have ended: the parse, a sheet or a frame. It
// does nothing until the last of them is over, and loaded_ lets it through once per document.
void Document::CompleteLoadIfDone() {
    // A window that went without settling would otherwise hold up the load event for good.
    std::erase_if(awaitedFrames_, [](const WeakRef<Window>& awaited) { return !awaited.Get(); });
    if (!parsed_ || loaded_ || !awaitedFrames_.empty() || loadingSheets_ > 0) return;
    // Set before any handler runs, as a handler can take out a frame and come back here through
    // FrameSettled.
    loaded_ = true;
    // The load this document holds goes on until what its load event starts has joined it: a frame that
    // puts a fresh copy of itself into the page above meets the load's bounds.
    const PageLoad::Hold loaded = std::move(loading_);
    // A page that went meanwhile (its script navigated away) tells no one.
    const ComPtr<Document> held(this);
    // The handlers below may close the window or take its frame out, so it is held until the
    // parent has been told.
    const ComPtr<Window> window(window_.Get());
    Browser* browser = window ? window->GetBrowser() : nullptr;
    // This test is repeated after each step that can run outside code. Once the window shows
    // another document, the remaining steps would report the wrong page.
    if (!browser || unloaded_ || window->GetDocument() != this) return;
    if (Element* body = Body()) browser->FireHandler(*body, u"onload", u"load", *body, nullptr);
    if (unloaded_ || window->GetDocument() != this) return;
    if (announceLoad_)
        if (const ComPtr<WebBrowser> events(window->Host()); events)
            events->FireDocumentComplete(*window, url_);
    if (unloaded_ || window->GetDocument() != this) return;
    // The parent hears last, after this page's own load handler and event. So a page that awaits
    // its frames fires its load event after theirs.
    if (Window* parent = window->Parent())
        if (const ComPtr<Document> above(parent->GetDocument()); above) above->FrameSettled(*window);
}

// Takes a bare tag name such as "div", or HTML such as "<input name=a>", of which the first
// element is returned and the rest dropped. Leading spaces and tabs are ignored. Null when the
// text is empty, parses to no element, or is a name with anything but ASCII letters and digits
// ("my-tag").
ComPtr<Element> Document::CreateElement(std::u16string_view tagOrHtml) {
    size_t start = 0;
    while (start < tagOrHtml.size() && (tagOrHtml[start] == u' ' || tagOrHtml[start] == u'\t'))
        ++start;
    const std::u16string_view text = tagOrHtml.substr(start);
    if (text.starts_with(u'<')) {
        // An element from its HTML: the first element the text parses to.
        ComPtr<Element> scratch = Element::Create(*this, u"DIV");
        scratch->AppendParsed(ParseHtmlFragment(text));
        for (const Element::Node& child : scratch->Children()) {
            if (!child.element) continue;
            // The reference is taken before the scratch parent lets go of its children; `child`
            // must not be used after that.
            ComPtr<Element> element = child.element;
            scratch->RemoveChildren();
            return element;
        }
        return nullptr;
    }
    if (text.empty()) return nullptr;
    for (char16_t c : text) {
        const bool valid = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!valid) return nullptr;
    }
    return Element::Create(*this, text);
}

Element* Document::AddStyleSheet(std::u16string_view href, std::u16string_view cssText) {
    ComPtr<Element> link = Element::Create(*this, u"LINK");
    link->SetAttribute(u"rel", u"stylesheet");
    link->SetAttribute(u"href", href);
    // The text is set before the link joins the head, because ConnectElements fetches the address
    // of a LINK that has no sheet text.
    link->SetSheetText(std::u16string(cssText));
    Element* added = link.Get();
    if (Element* head = Head()) head->AppendChild(std::move(link));
    return added;
}

// Brings a subtree alive that has just joined the tree. A document that its window does not show,
// or one with an editor, stays inert.
void Document::OnConnected(Element& root, Scripts scripts) {
    Window* window = window_.Get();
    Browser* browser = window ? window->GetBrowser() : nullptr;
    if (!browser || window->GetDocument() != this || editor_) return;
    // References to the whole subtree are taken up front, since scripts in it may remove elements
    // that are still to be visited.
    std::vector<ComPtr<Element>> elements{ComPtr<Element>(&root)};
    for (Element* element : root.Descendants())
        elements.emplace_back(element);
    ConnectElements(std::move(elements), scripts);
}

// Visits the elements in order and starts what each one stands for. `scripts` decides about SCRIPT
// elements: run at once, queued with the browser, or left alone. The pass may end early, either
// because the page was replaced or because a script has to wait for style sheets.
void Document::ConnectElements(std::vector<ComPtr<Element>> elements, Scripts scripts) {
    Window* window = window_.Get();
    Browser* browser = window ? window->GetBrowser() : nullptr;
    // Asked again although OnConnected did so, because SheetSettled calls this directly, possibly
    // long after the elements were collected.
    if (!browser || window->GetDocument() != this || editor_) return;
    const ComPtr<Window> heldWindow(window);
    // A call of its own: the frames it connects load once it is over.
    const CallScope call;
    for (auto next = elements.begin(); next != elements.end(); ++next) {
        const ComPtr<Element>& element = *next;
        // A script may have navigated the window away or taken the element out again.
        if (window->GetDocument() != this || unloaded_) return;
        // Only these come alive; the look whether the others are still in the tree would cost a walk up
        // from each element of a deep tree.
        const Element::Kind kind = element->GetKind();
        if (kind != Element::Kind::Frame && kind != Element::Kind::Script && kind != Element::Kind::Object &&
            kind != Element::Kind::Link && kind != Element::Kind::Style)
            continue;
        if (!element->IsConnected()) continue;
        switch (kind) {
            case Element::Kind::Frame:
                // An element that already has a window keeps it and is not loaded a second time.
                if (!element->ContentWindow()) {
                    // Counts the level the new frame would have: a frame in the top page gets 1, a
                    // frame inside that frame 2.
                    int depth = 1;
                    for (const Window* above = window->Parent(); above; above = above->Parent())
                        ++depth;
                    // A frame past a bound gets no window. The trace tells it once a page: script that adds
                    // frames in a loop does not fill the trace instead.
                    const auto refuse = [&](std::u16string_view why) {
                        if (!frameRefused_)
                            Trace(u"The page " + url_ + u" holds a frame " + element->Describe() +
                                  std::u16string(why) + u": it gets no window.");
                        frameRefused_ = true;
                    };
                    // Depth is checked before a slot is taken, so a frame refused here uses up
                    // none of the page's slots.
                    if (depth > Browser::kMaxFrameDepth) {
                        refuse(u" nested deeper than " + ToU16(Browser::kMaxFrameDepth) + u" frames");
                        break;
                    }
                    // Shallow frames can still multiply: four a page, ten deep, would be a million pages.
                    if (!window->Top().TakeFrameSlot()) {
                        refuse(u" past the " + ToU16(Browser::kMaxFramesPerPage) +
                               u" frames a page may have in all");
                        break;
                    }
                    // The slot taken above is given back by OnDisconnected when the element loses
                    // this window.
                    ComPtr<Window> frame = Window::CreateFrame(*browser, *element);
                    element->SetContentWindow(frame);
                    const std::u16string src = element->Attribute(u"src").value_or(u"");
                    // The load is queued, not run here, so script further down the page runs
                    // before the frame has its content.
                    browser->QueueFrameLoad(*this, *frame,
                                            src.empty() ? u"about:blank" : ResolveUrl(url_, src));
                }
                break;
            case Element::Kind::Script:
                if (scripts == Scripts::RunNow && loadingSheets_ > 0) {
                    // As in a browser, the page's script sees the style sheets before it.
                    parseRest_.assign(next, elements.end());
                    return;
                }
                if (scripts == Scripts::RunNow) {
                    RunScriptElement(*element);
                } else if (scripts == Scripts::Queue) {
                    // A queued script does not wait for sheets: the test above holds up just the
                    // scripts that run at once.
                    browser->QueueScriptLoad(*element);
                }
                break;
            case Element::Kind::Object:
                // An element that still has its control does not get a second one.
                if (!element->HostedObject()) CreateHostedObject(*element);
                break;
            case Element::Kind::Link:
                // A LINK is fetched whatever `scripts` says, but not when its sheet text is
                // already there.
                if (IsStyleSheetLink(*element) && element->Attribute(u"href") && !element->HasSheetText())
                    browser->LoadStyleSheet(*this, element.Get(),
                                            ResolveUrl(url_, *element->Attribute(u"href")));
                break;
            case Element::Kind::Style:
                if (scripts != Scripts::Skip) LoadImports(element->TextContent(), url_);
                break;
            default:
                break;
        }
    }
}

// The count rises even for a document that is not on show, but the host hears of changes to the
// shown one alone.
void Document::NotifyChanged() {
    ++changeCount_;
    Window* window = window_.Get();
    if (!window || window->GetDocument() != this) return;
    if (WebBrowser* host = window->Host()) host->PageChanged();
}

void Document::OnDisconnected(Element& root) {
    // Held as in OnConnected: unload handlers and controls run code that may take the tree apart
    // during the loop.
    std::vector<ComPtr<Element>> elements{ComPtr<Element>(&root)};
    for (Element* element : root.Descendants())
        elements.emplace_back(element);
    for (const ComPtr<Element>& element : elements) {
        // The order matters: the frame unloads while it still has its element, then the controls
        // of its inner page leave their sites (by the same method, so frames inside frames are
        // reached too). After that the element lets go of the window, the slot returns to the top
        // window's count, and the load stops waiting for it.
        if (Window* frameWindow = element->ContentWindow()) {
            // Its unload handler may take the element out again, which lets go of the window at once.
            const CallHold frame(frameWindow);
            frame->Unload();
            // The frame's page goes with it: its controls leave their sites too.
            if (Document* content = frame->GetDocument())
                if (Element* contentRoot = content->DocumentElement()) content->OnDisconnected(*contentRoot);
            element->SetContentWindow(nullptr);
            if (Window* window = window_.Get()) window->Top().ReturnFrameSlot();
            // The load no longer waits for a frame that left.
            FrameSettled(*frame.Get());
        }
        // A control leaves its site with its element.
        if (const ComPtr<IDispatch> hosted = element->HostedObject()) {
            // The element forgets the control first, while the local reference keeps it alive for
            // the call that takes its site away.
            element->SetHostedObject(nullptr);
            if (const ComPtr<IOleObject> control = hosted.As<IOleObject>())
                (void)control->SetClientSite(nullptr);
        }
    }
}

// The type attribute decides whether the script runs; language is just handed to the engine,
// "JScript" when it is missing. So type "text/vbscript" stops a script here, while language
// "VBScript" without a type goes through. With a src the element's own text is ignored.
void Document::RunScriptElement(Element& script) {
    Window* window = window_.Get();
    Browser* browser = window ? window->GetBrowser() : nullptr;
    if (!browser) return;
    const std::u16string language = script.Attribute(u"language").value_or(u"");
    const std::u16string type = ToLower(script.Attribute(u"type").value_or(u""));
    // Only script the page's engine speaks runs; data blocks and other languages stay text.
    if (!type.empty() && type != u"text/javascript" && type != u"text/jscript" &&
        type != u"application/javascript")
        return;
    if (const std::optional<std::u16string> src = script.Attribute(u"src")) {
        if (!browser->GetScriptHost()) return;
        (void)browser->LoadScript(*window, ResolveUrl(url_, *src));
    } else {
        (void)browser->RunScript(*window, script.TextContent(), language.empty() ? u"JScript" : language,
                                 nullptr);
    }
    // Set even when loading or running failed, since those results are dropped. A script turned
    // away above keeps its earlier state.
    script.SetReadyState(u"complete");
}

// Creates the control that an OBJECT element names and places it in the page. An element without a
// classid is passed over silently; an unusable id or a failed creation is traced and leaves the
// element without a control, and the page goes on.
void Document::CreateHostedObject(Element& element) {
    Window* window = window_.Get();
    Browser* browser = window ? window->GetBrowser() : nullptr;
    const std::u16string classId = element.Attribute(u"classid").value_or(u"");
    if (!browser || classId.empty()) return;
    const std::optional<GUID> clsid = ClassIdOf(classId);
    if (!clsid) {
        Trace(u"The page's object " + element.Describe() + u" names no class id it can use: " + classId);
        return;
    }
    ComPtr<IDispatch> object;
    HRESULT hr = CoCreateInstance(*clsid, IDispatch::kIid, reinterpret_cast<void**>(object.Receive()));
    if (FAILED(hr) || !object) {
        Trace(u"The page's object " + element.Describe() + u" could not be created from " + classId + u" (" +
              Code(hr) + u")");
        return;
    }
    // The element has the control before SetClientSite runs, so if that call takes the element
    // out, OnDisconnected finds the control and releases its site.
    element.SetHostedObject(object.Get());
    // As a browser hosts a control: it gets its site in the document, then script can reach it.
    if (const ComPtr<IOleObject> control = object.As<IOleObject>()) {
        // A refused site is traced and nothing more: the control stays with its element and script
        // can still reach it.
        hr = control->SetClientSite(ControlSite::Create(*this).Get());
        if (FAILED(hr))
            Trace(u"The page's object " + element.Describe() + u" refused its site (" + Code(hr) + u")");
    }
    const std::u16string id = element.Id();
    // Setting the site may have run code that moved the window on, so the name is added just while
    // this document is still shown. An object without an id gets no name of its own in script.
    if (!id.empty() && window->GetDocument() == this) {
        if (ScriptHost* host = browser->GetScriptHost()) host->AddNamedItem(*window, id, object.Get());
    }
}

// ---- IHTMLDocument2 ----

HRESULT Document::get_all(IHTMLElementCollection** all) { return PutCollection(AllElements(), memory_, all); }

HRESULT Document::get_body(IHTMLElement** body) {
    if (!body) return E_POINTER;
    return ComPtr<IHTMLElement>(Body()).CopyTo(body);
}

// Collected afresh at each call, so a form added later shows up when the property is read again.
HRESULT Document::get_forms(IHTMLElementCollection** forms) {
    std::vector<Element*> found;
    for (Element* element : AllElements()) {
        if (element->GetKind() == Element::Kind::Form) found.push_back(element);
    }
    return PutCollection(found, memory_, forms);
}

HRESULT Document::get_title(BSTR* title) { return PutText(title, title_); }

HRESULT Document::put_title(const BSTR& title) {
    // The account swaps the old size for the new one before the title changes, so a refusal leaves
    // both as they were.
    if (!held_.Replace(TextBytes(title_.size()), TextBytes(title.Length()))) return E_OUTOFMEMORY;
    title_ = title.Text();
    return S_OK;
}

HRESULT Document::get_readyState(BSTR* state) { return PutText(state, u"complete"); }

HRESULT Document::get_frames(IHTMLFramesCollection2** frames) {
    if (!frames) return E_POINTER;
    *frames = nullptr;
    Window* window = window_.Get();
    if (!window) return E_FAIL;
    // The window itself serves as the frames collection. The cast picks one base, as the window
    // offers several interfaces.
    return ComPtr<IHTMLFramesCollection2>(static_cast<IHTMLWindow2*>(window)).CopyTo(frames);
}

HRESULT Document::get_styleSheets(IHTMLStyleSheetsCollection** sheets) {
    if (!sheets) return E_POINTER;
    // References are taken before the list is made, so the sheets outlast elements that script
    // removes while it holds the list.
    std::vector<ComPtr<StyleSheet>> held;
    for (StyleSheet* sheet : StyleSheets())
        held.emplace_back(sheet);
    return ComPtr<IHTMLStyleSheetsCollection>(StyleSheetList::Create(std::move(held)).Get()).CopyTo(sheets);
}

HRESULT Document::get_location(IHTMLLocation** location) {
    if (!location) return E_POINTER;
    *location = nullptr;
    Window* window = window_.Get();
    if (!window) return E_FAIL;
    return window->get_location(location);
}

HRESULT Document::get_URL(BSTR* url) { return PutText(url, url_); }

HRESULT Document::get_cookie(BSTR* cookie) {
    Browser* browser = GetBrowser();
    if (!browser) return E_FAIL;
    // Read with the default script access, which leaves httponly cookies out of the text.
    return PutText(cookie, browser->Cookies().GetCookieText(url_));
}

HRESULT Document::put_cookie(const BSTR& cookie) {
    Browser* browser = GetBrowser();
    if (!browser) return E_FAIL;
    // As in a browser, a cookie the jar refuses is dropped without an error.
    (void)browser->Cookies().SetCookie(url_, cookie.Text());
    return S_OK;
}

HRESULT Document::get_charset(BSTR* charset) { return PutText(charset, charset_); }

HRESULT Document::put_charset(const BSTR& charset) {
    // The right to change is checked before the account is touched, so a refused write alters
    // neither.
    if (readOnly_) return E_ACCESSDENIED;
    if (!held_.Replace(TextBytes(charset_.size()), TextBytes(charset.Length()))) return E_OUTOFMEMORY;
    charset_ = charset.Text();
    return S_OK;
}

HRESULT Document::get_parentWindow(IHTMLWindow2** window) {
    if (!window) return E_POINTER;
    return ComPtr<IHTMLWindow2>(window_.Get()).CopyTo(window);
}

// The size is estimated before anything is parsed: HTML with three "<" counts as its own bytes
// plus three empty elements. Allows just asks; nothing is taken from held_ here.
HRESULT Document::createElement(const BSTR& tag, IHTMLElement** element) {
    if (!element) return E_POINTER;
    *element = nullptr;
    // An element from a tag, or from HTML text, each of whose "<" may begin one.
    if (memory_ &&
        !memory_->Allows(Element::OwnBytes(tag.Text()) +
                         static_cast<size_t>(std::count(tag.Text().begin(), tag.Text().end(), u'<')) *
                             Element::OwnBytes(u"")))
        return E_OUTOFMEMORY;
    ComPtr<Element> created = CreateElement(tag.Text());
    // Null here means a name with other characters than letters and digits, or HTML without an
    // element.
    if (!created) return E_INVALIDARG;
    return ComPtr<IHTMLElement>(created.Get()).CopyTo(element);
}

// Starts a fresh buffer and leaves the shown page as it is until close(). Text written earlier but
// not closed is dropped and its share given back.
HRESULT Document::open(const BSTR& /*type*/, const VARIANT& replace, IDispatch** document) {
    if (document) *document = nullptr;
    const VARIANT& how = replace.Dereference();
    if (written_) held_.Give(TextBytes(written_->size()));
    written_ = std::u16string();
    // Remembered for close(), which tells ShowDocument whether the new document replaces the
    // present one. Any value but the text "replace" means no.
    writeReplaces_ = how.vt() == VT_BSTR && EqualsNoCase(how.bstrVal().Text(), u"replace");
    if (document) return ComPtr<IDispatch>(static_cast<IHTMLDocument2*>(this)).CopyTo(document);
    return S_OK;
}

HRESULT Document::write(const BSTR& text) {
    // What is written waits for close(): a page that writes in a loop and never closes holds it all.
    if (!held_.Take(TextBytes(text.Length()))) return E_OUTOFMEMORY;
    // Writing to a closed document opens it, as in a browser.
    if (!written_) written_ = std::u16string();
    *written_ += text.Text();
    return S_OK;
}

// Goes through write(), so the line end is charged to the account like the rest.
HRESULT Document::writeln(const BSTR& text) { return write(BSTR(text.Text() + u"\r\n")); }

// Turns the written text into a new document instead of changing this one. Without a buffer there
// is nothing to do, which is no error; when the window already shows another document, the text is
// dropped and the call fails.
HRESULT Document::close() {
    if (!written_) return S_OK;
    const std::u16string html = std::move(*written_);
    // The buffer is gone before the new page loads, so script there that writes to this document
    // starts a new one and does not add to the text being loaded.
    written_.reset();
    held_.Give(TextBytes(html.size()));
    Window* window = window_.Get();
    if (!window || window->GetDocument() != this) return E_FAIL;
    // The written text becomes the window's next document, at this document's address.
    ComPtr<Document> next = Create(*window, url_);
    // `next` is moved away in the following line, so the new document is reached through this
    // reference while the window holds it.
    Document& shown = *next;
    window->ShowDocument(std::move(next), !writeReplaces_, html);
    // Loading comes after ShowDocument: OnConnected does nothing for a document its window does
    // not show, so in the other order no script or frame of the text would come alive.
    shown.LoadHtml(html);
    return S_OK;
}

// ---- IHTMLDocument3 ----

HRESULT Document::getElementById(const BSTR& id, IHTMLElement** element) {
    if (!element) return E_POINTER;
    return ComPtr<IHTMLElement>(GetElementById(id.Text())).CopyTo(element);
}

HRESULT Document::getElementsByName(const BSTR& name, IHTMLElementCollection** elements) {
    std::vector<Element*> found;
    for (Element* element : AllElements()) {
        // The name is compared with its case. An element without the attribute does not match, not
        // even an empty name.
        if (element->Attribute(u"name") == name.Text()) found.push_back(element);
    }
    return PutCollection(found, memory_, elements);
}

HRESULT Document::getElementsByTagName(const BSTR& tag, IHTMLElementCollection** elements) {
    std::vector<Element*> found;
    for (Element* element : AllElements()) {
        // "*" stands for all elements, the root included; other tags match in either case.
        if (tag == u"*" || EqualsNoCase(element->Tag(), tag.Text())) found.push_back(element);
    }
    return PutCollection(found, memory_, elements);
}

HRESULT Document::get_documentElement(IHTMLElement** element) {
    if (!element) return E_POINTER;
    return ComPtr<IHTMLElement>(root_.Get()).CopyTo(element);
}

HRESULT Document::get_dir(BSTR* dir) {
    // The direction is kept as an attribute of the root element, so it goes away when the root is
    // replaced.
    return PutText(dir, root_ ? root_->Attribute(u"dir").value_or(u"") : std::u16string());
}

HRESULT Document::put_dir(const BSTR& dir) {
    if (!root_) return E_FAIL;
    return root_->SetAttribute(u"dir", dir.Text()) ? S_OK : E_OUTOFMEMORY;
}

// ---- IHTMLDOMNode ----

HRESULT Document::appendChild(IHTMLDOMNode* child, IHTMLDOMNode** result) {
    // The document passes children on to its root element: a node appended to the document ends up
    // under HTML.
    if (!root_) return E_FAIL;
    return root_->appendChild(child, result);
}

HRESULT Document::removeChild(IHTMLDOMNode* child, IHTMLDOMNode** result) {
    if (!root_) return E_FAIL;
    return root_->removeChild(child, result);
}

HRESULT Document::get_parentNode(IHTMLDOMNode** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    // The document is the top of its tree, so a null parent is a proper answer and not a failure.
    return S_OK;
}

HRESULT Document::get_nodeName(BSTR* name) { return PutText(name, u"#document"); }

// ---- IServiceProvider ----

HRESULT Document::QueryService(const GUID& service, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    Window* window = window_.Get();
    // The host of the topmost window is asked, so a control in a nested frame gets the same
    // services as one in the outer page.
    WebBrowser* host = window ? window->Top().Host() : nullptr;
    if (!host) return E_NOINTERFACE;
    return host->QueryService(service, iid, object);
}

}  // namespace platform
