// A document: the element tree a window shows, with its address, title, cookies (through the browser's
// cookie jar), forms and style sheets. It is also the browser's service provider for code that holds only
// the document (the web browser object and its command target), and the container of the controls its
// OBJECT elements host. Frames, scripts, objects and linked style sheets that enter its tree come alive
// here: a FRAME gets its window and loads its src, a SCRIPT runs (in document order while the document
// loads, after the style sheets before it; once its file has loaded when added through the DOM), an OBJECT
// creates its control from its class id, a LINK to a style sheet loads the sheet's text, and a sheet's
// "@import" rules load the sheets they name. What it loads is part of its page's load
// (platform/page/page_load.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/memory_account.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ole_control.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_dom.h"
#include "platform/page/page_load.h"
#include "platform/page/page_object.h"

namespace platform {

struct ParsedNode;

class Browser;
class Element;
class StyleSheet;
class Window;

class Document final : public IHTMLDocument2,
                       public IHTMLDocument3,
                       public IHTMLDOMNode,
                       public IServiceProvider,
                       public IOleContainer {
public:
    // An empty document (HTML, HEAD and BODY) of the window at the address.
    static ComPtr<Document> Create(Window& window, std::u16string url);
    // The document an IHTMLDocument2 pointer stands for; null when it is none of the model's.
    static Document* From(IHTMLDocument2* document);

    // ---- The model's own interface ----
    Window* ParentWindow() const { return window_.Get(); }
    Browser* GetBrowser() const;
    // The memory account of the page the document was made in (Window::Memory), from which its elements,
    // their texts and what script writes into the document draw.
    const std::shared_ptr<MemoryAccount>& Memory() const { return memory_; }
    const std::u16string& Url() const { return url_; }
    // The document moved to another fragment of its address (Window::MoveToFragment).
    void SetUrl(std::u16string url) { url_ = std::move(url); }
    Element* DocumentElement() const { return root_.Get(); }
    Element* Head() const;
    // The BODY, or the outermost FRAMESET.
    Element* Body() const;
    std::vector<Element*> AllElements() const;
    Element* GetElementById(std::u16string_view id) const;
    // The FRAME and IFRAME elements in document order: the window's frames.
    std::vector<Element*> FrameElements() const;
    // The first of them whose frame window is named `name`; null for none.
    Element* FrameElementNamed(std::u16string_view name) const;
    std::vector<StyleSheet*> StyleSheets() const;
    const std::u16string& Title() const { return title_; }

    // Replaces the whole content with the parsed HTML text, as a browser loads a page: scripts run in
    // document order and objects are created; frames load once the call that loads the page has returned
    // (Browser::QueueFrameLoad), and the window's onload handler runs when their pages have loaded too.
    void LoadHtml(std::u16string_view html);
    // The same from well-formed UTF-8, as a page comes over the network: the parser reads it as it is.
    void LoadHtmlUtf8(std::string_view html);
    // A new element from a tag name or from the HTML text of one element.
    ComPtr<Element> CreateElement(std::u16string_view tagOrHtml);
    // Adds a linked style sheet with the given text (as if loaded from the address) to the HEAD.
    Element* AddStyleSheet(std::u16string_view href, std::u16string_view cssText);

    // How the scripts of a subtree that enters the tree run: at once in document order (the page loads),
    // queued until their file has loaded (DOM insertion), or not at all (innerHTML).
    enum class Scripts { RunNow, Queue, Skip };
    // Called by elements when a subtree enters or leaves the tree.
    void OnConnected(Element& root, Scripts scripts);
    void OnDisconnected(Element& root);
    // Called after the document's tree, an attribute or an inline style of one of its elements changed,
    // or it became its window's document: the browser window that shows it lays its page out again.
    void NotifyChanged();
    // Counts the changes NotifyChanged heard of: a layout of the document that saw this count still
    // shows the document as it is.
    uint64_t ChangeCount() const { return changeCount_; }

    // An editor (HtmlEditor) answers the editing interfaces for the document; while one is attached, what
    // enters the tree stays inert: no script runs, no frame loads and no OBJECT creates its control.
    void SetEditor(IUnknown* editor) { editor_ = editor; }
    // A read-only document refuses a new character set.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // The page's onunload has run (it runs once); a page that went keeps no load going.
    bool IsUnloaded() const { return unloaded_; }
    void MarkUnloaded() {
        unloaded_ = true;
        loading_ = {};
    }

    // ---- The load: the document's own content, its style sheets and its frames' pages ----
    // The content is in (LoadHtml ends with it; a navigation that gave no page calls it): the load
    // completes once the awaited frames' pages and style sheets have.
    void ParseEnded();
    // The page load that what the document fetches now belongs to: the one it came with while that goes
    // on, or while something of it is still under way or the document's own load is not over (what it asks
    // for then is past that load's bounds, once they are spent); else a new one.
    std::shared_ptr<PageLoad> CurrentLoad();
    // A frame's first page is part of the load of the page above it.
    void JoinLoad(std::shared_ptr<PageLoad> load) { load_ = std::move(load); }
    // A style sheet of the document is loading, and has come (or will not): a script of the page's own
    // parse waits until none is loading, and so does the load.
    void SheetStarted() { ++loadingSheets_; }
    void SheetSettled();
    // Loads the sheets that the "@import" rules of a sheet's text name, resolved against `base`; each
    // address once.
    void LoadImports(std::u16string_view cssText, std::u16string_view base);
    // A sheet an "@import" rule named has come (empty when it could not be had, or past the page's memory
    // account).
    void SetImportedSheet(const std::u16string& url, std::u16string text);
    // The sheets the document's sheets import, by address, as they came.
    const std::map<std::u16string, std::u16string>& ImportedSheets() const { return importedSheets_; }
    // The load waits for the frame's page too.
    void AwaitFrame(Window& frame);
    // The frame's page has loaded, or will not: the load no longer waits for it.
    void FrameSettled(Window& frame);
    // The content came and the load has not completed: its frames' pages, its sheets or the rest of its
    // parse are still to come, and it tells the page above when they are in.
    bool LoadGoesOn() const { return static_cast<bool>(loading_); }
    // The listeners of the window's browser hear when the load completes (DocumentComplete): the document
    // of a navigation.
    void AnnounceLoad() { announceLoad_ = true; }

    // ---- IUnknown and IDispatch ----
    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    // ---- IHTMLDocument2 ----
    HRESULT get_all(IHTMLElementCollection** all) override;
    HRESULT get_body(IHTMLElement** body) override;
    HRESULT get_forms(IHTMLElementCollection** forms) override;
    HRESULT get_title(BSTR* title) override;
    HRESULT put_title(const BSTR& title) override;
    HRESULT get_readyState(BSTR* state) override;
    HRESULT get_frames(IHTMLFramesCollection2** frames) override;
    HRESULT get_styleSheets(IHTMLStyleSheetsCollection** sheets) override;
    HRESULT get_location(IHTMLLocation** location) override;
    HRESULT get_URL(BSTR* url) override;
    HRESULT get_cookie(BSTR* cookie) override;
    HRESULT put_cookie(const BSTR& cookie) override;
    HRESULT get_charset(BSTR* charset) override;
    HRESULT put_charset(const BSTR& charset) override;
    HRESULT get_parentWindow(IHTMLWindow2** window) override;
    HRESULT createElement(const BSTR& tag, IHTMLElement** element) override;
    HRESULT open(const BSTR& type, const VARIANT& replace, IDispatch** document) override;
    HRESULT write(const BSTR& text) override;
    HRESULT writeln(const BSTR& text) override;
    HRESULT close() override;

    // ---- IHTMLDocument3 ----
    HRESULT getElementById(const BSTR& id, IHTMLElement** element) override;
    HRESULT getElementsByName(const BSTR& name, IHTMLElementCollection** elements) override;
    HRESULT getElementsByTagName(const BSTR& tag, IHTMLElementCollection** elements) override;
    HRESULT get_documentElement(IHTMLElement** element) override;
    HRESULT get_dir(BSTR* dir) override;
    HRESULT put_dir(const BSTR& dir) override;

    // ---- IHTMLDOMNode: the document's one child is its HTML element; what is appended goes into it ----
    HRESULT appendChild(IHTMLDOMNode* child, IHTMLDOMNode** result) override;
    HRESULT removeChild(IHTMLDOMNode* child, IHTMLDOMNode** result) override;
    HRESULT get_parentNode(IHTMLDOMNode** parent) override;
    HRESULT get_nodeName(BSTR* name) override;

    // ---- IServiceProvider: the top-level browser of the document's window ----
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override;

    WeakRef<Document> Weak() const { return anchor_.Ref(); }

private:
    void LoadParsed(const ParsedNode& parsed);
    Document(Window& window, std::u16string url);
    ~Document();

    void SetRoot(ComPtr<Element> root);
    // Brings the elements that entered the tree to life, in document order. The page's own parse stops
    // before a script while a style sheet is loading; the rest waits in parseRest_.
    void ConnectElements(std::vector<ComPtr<Element>> elements, Scripts scripts);
    // Completes the load when nothing is awaited any more: the onload handler runs, the browser's listeners
    // hear of it, and the parent window's document no longer waits for this frame.
    void CompleteLoadIfDone();
    // Creates the control of an OBJECT element from its class id and names it to script by the element's
    // id; a failure is traced and leaves the element empty.
    void CreateHostedObject(Element& element);
    void RunScriptElement(Element& script);

    RefCount refs_;
    WeakRef<Window> window_;
    std::shared_ptr<MemoryAccount> memory_;
    // What script and the server put into the document itself: its title, character set, writes and the
    // sheets its sheets import.
    MemoryCharge held_;
    std::u16string url_;
    std::u16string title_;
    std::u16string charset_ = u"utf-8";
    ComPtr<Element> root_;
    bool unloaded_ = false;
    bool parsed_ = false;
    bool loaded_ = false;
    bool announceLoad_ = false;
    bool frameRefused_ = false;  // a frame element got no window, which the trace told
    std::vector<WeakRef<Window>> awaitedFrames_;
    std::shared_ptr<PageLoad> load_;  // null until the document first loads something
    PageLoad::Hold loading_;          // while the document's own load goes on
    int loadingSheets_ = 0;
    std::vector<ComPtr<Element>> parseRest_;  // the parse waits for the sheets before its next script
    std::map<std::u16string, std::u16string> importedSheets_;
    std::set<std::u16string> importsAsked_;
    uint64_t changeCount_ = 0;
    IUnknown* editor_ = nullptr;  // not counted: the editor detaches before it goes
    bool readOnly_ = false;
    // Between document.open and document.close: the text written so far, and whether the new document
    // takes the place of the current history entry.
    std::optional<std::u16string> written_;
    bool writeReplaces_ = false;
    WeakAnchor<Document> anchor_{this};  // last, so references read null before the members go
};

}  // namespace platform
