// The page's document object model, in the shape the client's code is written against: windows with their
// frames, documents, elements and their collections, style objects and style sheets, and the window's
// location, navigator, history and screen. Each interface carries the members the client uses, with the
// platform's conventions (HRESULT results, BSTR and VARIANT values, out-parameters last); every one is a
// dispatch interface, so script-style calls by name reach the same objects. The ids are the model's own.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IHTMLDocument2;
struct IHTMLElement;
struct IHTMLElementCollection;
struct IHTMLFrameBase;
struct IHTMLStyle;
struct IHTMLStyleSheetRulesCollection;
struct IHTMLStyleSheetsCollection;
struct IHTMLWindow2;

// ---- Window and its companions ----

struct IHTMLFramesCollection2 : platform::Interface<IDispatch, "{3475A320-D5D3-4EFF-AC47-901C3D663036}"> {
    // `index` is a number (from 0) or a frame's name; the frame's window comes back as VT_DISPATCH.
    // DISP_E_MEMBERNOTFOUND when there is no such frame.
    virtual HRESULT item(const VARIANT& index, VARIANT* result) = 0;
    virtual HRESULT get_length(int32_t* length) = 0;
};

struct IHTMLLocation : platform::Interface<IDispatch, "{1914815E-2587-44BF-9256-136544796748}"> {
    virtual HRESULT get_href(BSTR* href) = 0;
    // Navigates with a new history entry.
    virtual HRESULT put_href(const BSTR& href) = 0;
    virtual HRESULT get_protocol(BSTR* protocol) = 0;  // "http:"
    virtual HRESULT get_host(BSTR* host) = 0;          // "name:port"
    virtual HRESULT get_hostname(BSTR* hostname) = 0;
    virtual HRESULT get_port(BSTR* port) = 0;
    virtual HRESULT get_pathname(BSTR* pathname) = 0;
    virtual HRESULT get_search(BSTR* search) = 0;  // "?..." or empty
    virtual HRESULT get_hash(BSTR* hash) = 0;      // "#..." or empty
    virtual HRESULT reload(VARIANT_BOOL force) = 0;
    // Navigates in place of the current history entry.
    virtual HRESULT replace(const BSTR& url) = 0;
};

// The navigator also takes expandos: names that script adds to it are reached through IDispatch.
struct IOmNavigator : platform::Interface<IDispatch, "{9BC088DA-B0BE-4082-A95B-6A5FC5991BDF}"> {
    virtual HRESULT get_userAgent(BSTR* userAgent) = 0;
    virtual HRESULT get_appVersion(BSTR* appVersion) = 0;  // the user agent after "Mozilla/"
};

struct IOmHistory : platform::Interface<IDispatch, "{C5CA6104-D761-48D2-8352-C7B838436876}"> {
    virtual HRESULT get_length(int16_t* length) = 0;
    virtual HRESULT back() = 0;
    virtual HRESULT forward() = 0;
    // `delta` is the number of entries to move (negative: back).
    virtual HRESULT go(const VARIANT& delta) = 0;
};

struct IHTMLScreen : platform::Interface<IDispatch, "{DEE072FA-C0D7-43C8-8A5B-37DFF24B0DCC}"> {
    virtual HRESULT get_width(int32_t* width) = 0;
    virtual HRESULT get_height(int32_t* height) = 0;
    virtual HRESULT get_availWidth(int32_t* width) = 0;
    virtual HRESULT get_availHeight(int32_t* height) = 0;
    virtual HRESULT get_colorDepth(int32_t* depth) = 0;
};

// A window is its own frames collection, as in the platform.
struct IHTMLWindow2 : platform::Interface<IHTMLFramesCollection2, "{26F6A6A2-BCAD-4B75-9384-E896E33015AE}"> {
    virtual HRESULT get_frames(IHTMLFramesCollection2** frames) = 0;
    virtual HRESULT get_name(BSTR* name) = 0;
    virtual HRESULT put_name(const BSTR& name) = 0;
    // A top-level window is its own parent and top.
    virtual HRESULT get_parent(IHTMLWindow2** parent) = 0;
    virtual HRESULT get_top(IHTMLWindow2** top) = 0;
    virtual HRESULT get_self(IHTMLWindow2** self) = 0;
    virtual HRESULT get_opener(VARIANT* opener) = 0;
    virtual HRESULT put_opener(const VARIANT& opener) = 0;
    virtual HRESULT get_document(IHTMLDocument2** document) = 0;
    virtual HRESULT get_location(IHTMLLocation** location) = 0;
    virtual HRESULT get_navigator(IOmNavigator** navigator) = 0;
    virtual HRESULT get_history(IOmHistory** history) = 0;
    virtual HRESULT get_screen(IHTMLScreen** screen) = 0;
    virtual HRESULT get_closed(VARIANT_BOOL* closed) = 0;
    virtual HRESULT close() = 0;
    virtual HRESULT focus() = 0;
    virtual HRESULT get_status(BSTR* status) = 0;
    virtual HRESULT put_status(const BSTR& status) = 0;
    virtual HRESULT get_defaultStatus(BSTR* status) = 0;
    virtual HRESULT put_defaultStatus(const BSTR& status) = 0;
    // Runs script text in the window's global scope; `result` (may be null) takes the value of the last
    // statement.
    virtual HRESULT execScript(const BSTR& code, const BSTR& language, VARIANT* result) = 0;
    // Runs `code` once after `milliseconds`; the id serves clearTimeout.
    virtual HRESULT setTimeout(const BSTR& code, int32_t milliseconds, const VARIANT& language,
                               int32_t* timerId) = 0;
    virtual HRESULT clearTimeout(int32_t timerId) = 0;
    // Opens a new top-level window, or navigates the open one of that name. A blocked window answers
    // success with a null window.
    virtual HRESULT open(const BSTR& url, const BSTR& name, const BSTR& features, VARIANT_BOOL replace,
                         IHTMLWindow2** window) = 0;
    virtual HRESULT navigate(const BSTR& url) = 0;
    virtual HRESULT showModalDialog(const BSTR& url, const VARIANT& argument, const VARIANT& options,
                                    VARIANT* result) = 0;
    virtual HRESULT moveTo(int32_t x, int32_t y) = 0;
    virtual HRESULT resizeTo(int32_t width, int32_t height) = 0;
    virtual HRESULT resizeBy(int32_t dx, int32_t dy) = 0;
};

struct IHTMLWindow3 : platform::Interface<IDispatch, "{92A69814-6A44-4636-9242-09C59B843240}"> {
    // The window's content area on the screen.
    virtual HRESULT get_screenLeft(int32_t* left) = 0;
    virtual HRESULT get_screenTop(int32_t* top) = 0;
    virtual HRESULT print() = 0;
};

struct IHTMLWindow4 : platform::Interface<IDispatch, "{197234B2-253E-4906-A9FE-CA276A165903}"> {
    // The FRAME or IFRAME element that holds the window; null for a top-level window.
    virtual HRESULT get_frameElement(IHTMLFrameBase** element) = 0;
};

// ---- Documents and nodes ----

struct IHTMLDOMNode : platform::Interface<IDispatch, "{ECDA2F60-DD09-4106-94C4-50B2A6B9458C}"> {
    // Moves `child` (out of its present parent) to the end of this node's children; `result` (may be null)
    // takes the child.
    virtual HRESULT appendChild(IHTMLDOMNode* child, IHTMLDOMNode** result) = 0;
    virtual HRESULT removeChild(IHTMLDOMNode* child, IHTMLDOMNode** result) = 0;
    virtual HRESULT get_parentNode(IHTMLDOMNode** parent) = 0;
    virtual HRESULT get_nodeName(BSTR* name) = 0;
};

struct IHTMLDocument2 : platform::Interface<IDispatch, "{F549F569-6384-414E-AE84-61A08406A7D4}"> {
    virtual HRESULT get_all(IHTMLElementCollection** all) = 0;
    // The BODY, or the outermost FRAMESET of a frameset document.
    virtual HRESULT get_body(IHTMLElement** body) = 0;
    virtual HRESULT get_forms(IHTMLElementCollection** forms) = 0;
    virtual HRESULT get_title(BSTR* title) = 0;
    virtual HRESULT put_title(const BSTR& title) = 0;
    virtual HRESULT get_readyState(BSTR* state) = 0;
    virtual HRESULT get_frames(IHTMLFramesCollection2** frames) = 0;
    virtual HRESULT get_styleSheets(IHTMLStyleSheetsCollection** sheets) = 0;
    virtual HRESULT get_location(IHTMLLocation** location) = 0;
    virtual HRESULT get_URL(BSTR* url) = 0;
    // The cookies visible to script for the document's address, as "a=b; c=d".
    virtual HRESULT get_cookie(BSTR* cookie) = 0;
    // One cookie in the form "name=value; path=...; expires=...".
    virtual HRESULT put_cookie(const BSTR& cookie) = 0;
    virtual HRESULT get_charset(BSTR* charset) = 0;
    virtual HRESULT put_charset(const BSTR& charset) = 0;
    virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;
    // A new element, not yet in the document, from a tag name ("SPAN") or from the HTML text of one
    // element ("<script src='a.js'></script>").
    virtual HRESULT createElement(const BSTR& tag, IHTMLElement** element) = 0;
    // Starts writing a new document into the window: what write and writeln give until close becomes the
    // window's next document (in place of the current history entry when `replace` is "replace").
    // `document` takes this document.
    virtual HRESULT open(const BSTR& type, const VARIANT& replace, IDispatch** document) = 0;
    virtual HRESULT write(const BSTR& text) = 0;
    virtual HRESULT writeln(const BSTR& text) = 0;
    virtual HRESULT close() = 0;
};

struct IHTMLDocument3 : platform::Interface<IDispatch, "{AB7FDE89-E23E-4F15-86EB-42121512FE32}"> {
    // The first element in document order with that id (exact); success with null when there is none.
    virtual HRESULT getElementById(const BSTR& id, IHTMLElement** element) = 0;
    virtual HRESULT getElementsByName(const BSTR& name, IHTMLElementCollection** elements) = 0;
    virtual HRESULT getElementsByTagName(const BSTR& tag, IHTMLElementCollection** elements) = 0;
    virtual HRESULT get_documentElement(IHTMLElement** element) = 0;
    // The text direction: "ltr", "rtl" or empty.
    virtual HRESULT get_dir(BSTR* dir) = 0;
    virtual HRESULT put_dir(const BSTR& dir) = 0;
};

// ---- Elements ----

struct IHTMLElement : platform::Interface<IDispatch, "{ECF0B277-4406-4794-B506-5A8AD128D954}"> {
    // Attribute names compare without regard to case. A missing attribute reads as VT_NULL.
    virtual HRESULT setAttribute(const BSTR& name, const VARIANT& value, int32_t flags) = 0;
    virtual HRESULT getAttribute(const BSTR& name, int32_t flags, VARIANT* value) = 0;
    virtual HRESULT removeAttribute(const BSTR& name, int32_t flags, VARIANT_BOOL* removed) = 0;
    virtual HRESULT get_id(BSTR* id) = 0;
    virtual HRESULT put_id(const BSTR& id) = 0;
    virtual HRESULT get_className(BSTR* className) = 0;
    virtual HRESULT put_className(const BSTR& className) = 0;
    virtual HRESULT get_tagName(BSTR* tag) = 0;  // upper case
    virtual HRESULT get_title(BSTR* title) = 0;
    virtual HRESULT put_title(const BSTR& title) = 0;
    virtual HRESULT get_parentElement(IHTMLElement** parent) = 0;
    virtual HRESULT get_style(IHTMLStyle** style) = 0;
    virtual HRESULT get_document(IDispatch** document) = 0;
    virtual HRESULT get_innerHTML(BSTR* html) = 0;
    virtual HRESULT put_innerHTML(const BSTR& html) = 0;
    virtual HRESULT get_innerText(BSTR* text) = 0;
    virtual HRESULT put_innerText(const BSTR& text) = 0;
    virtual HRESULT get_outerHTML(BSTR* html) = 0;
    // `where` is "beforeBegin", "afterBegin", "beforeEnd" or "afterEnd" (any case).
    virtual HRESULT insertAdjacentHTML(const BSTR& where, const BSTR& html) = 0;
    // As a user's click: the onclick handlers from here up, then the default action (a link navigates).
    virtual HRESULT click() = 0;
    virtual HRESULT scrollIntoView(const VARIANT& alignToTop) = 0;
    // Layout numbers; the model has no layout engine, so they are what the page's builder set.
    virtual HRESULT get_offsetLeft(int32_t* value) = 0;
    virtual HRESULT get_offsetTop(int32_t* value) = 0;
    virtual HRESULT get_offsetWidth(int32_t* value) = 0;
    virtual HRESULT get_offsetHeight(int32_t* value) = 0;
    // The element the offsets count from: the nearest ancestor that is positioned (its inline style's
    // "position" is not "static") or is a TD, TH or TABLE, else the BODY; null for the BODY itself and for
    // an element outside the document's body.
    virtual HRESULT get_offsetParent(IHTMLElement** parent) = 0;
    // Collections (IHTMLElementCollection) of the child elements and of all descendant elements.
    virtual HRESULT get_children(IDispatch** children) = 0;
    virtual HRESULT get_all(IDispatch** all) = 0;
};

struct IHTMLElement2 : platform::Interface<IDispatch, "{E811F386-4D5D-498B-AD67-558901B3C908}"> {
    virtual HRESULT focus() = 0;
    virtual HRESULT blur() = 0;
    virtual HRESULT get_scrollHeight(int32_t* value) = 0;
    virtual HRESULT get_scrollWidth(int32_t* value) = 0;
    virtual HRESULT get_scrollTop(int32_t* value) = 0;
    virtual HRESULT put_scrollTop(int32_t value) = 0;
    virtual HRESULT get_clientHeight(int32_t* value) = 0;
    virtual HRESULT get_clientWidth(int32_t* value) = 0;
    // "uninitialized", "loading", "loaded" (a script file that has loaded) or "complete".
    virtual HRESULT get_readyState(VARIANT* state) = 0;
};

struct IHTMLElementCollection : platform::Interface<IDispatch, "{F64BC9B3-4A58-4B1A-A52F-A2A3BD5576C8}"> {
    virtual HRESULT get_length(int32_t* length) = 0;
    // `name` is an index (from 0) or an id or name; with a name, `index` picks among the matches (EMPTY:
    // the first). Success with null when nothing matches.
    virtual HRESULT item(const VARIANT& name, const VARIANT& index, IDispatch** element) = 0;
    // A collection of the elements of that tag (any case).
    virtual HRESULT tags(const VARIANT& tag, IDispatch** elements) = 0;
};

struct IHTMLAnchorElement : platform::Interface<IDispatch, "{BCEE7014-167A-478B-ADFF-F28BC825C0E5}"> {
    // The address resolved against the document's; empty when the anchor has no href.
    virtual HRESULT get_href(BSTR* href) = 0;
    virtual HRESULT put_href(const BSTR& href) = 0;
    virtual HRESULT get_target(BSTR* target) = 0;
    virtual HRESULT put_target(const BSTR& target) = 0;
};

struct IHTMLFormElement : platform::Interface<IDispatch, "{E9E0A7B9-662D-42AE-9FA8-61D6526EE905}"> {
    virtual HRESULT get_action(BSTR* action) = 0;
    virtual HRESULT put_action(const BSTR& action) = 0;
    virtual HRESULT get_target(BSTR* target) = 0;
    virtual HRESULT put_target(const BSTR& target) = 0;
    virtual HRESULT get_name(BSTR* name) = 0;
    virtual HRESULT put_name(const BSTR& name) = 0;
    // The form's controls (INPUT, SELECT, TEXTAREA, BUTTON), as a collection's item does.
    virtual HRESULT item(const VARIANT& name, const VARIANT& index, IDispatch** element) = 0;
    virtual HRESULT submit() = 0;
};

struct IHTMLInputElement : platform::Interface<IDispatch, "{3B2DAE71-8F44-4005-8194-BD2C65C7B5F0}"> {
    virtual HRESULT get_type(BSTR* type) = 0;
    virtual HRESULT get_value(BSTR* value) = 0;
    virtual HRESULT put_value(const BSTR& value) = 0;
    virtual HRESULT get_name(BSTR* name) = 0;
    virtual HRESULT put_name(const BSTR& name) = 0;
};

struct IHTMLFrameBase : platform::Interface<IDispatch, "{6A03FFB0-DD27-439C-87C9-B15D2F87EDD5}"> {
    virtual HRESULT get_src(BSTR* src) = 0;
    virtual HRESULT put_src(const BSTR& src) = 0;  // navigates the frame
    virtual HRESULT get_name(BSTR* name) = 0;
    virtual HRESULT put_name(const BSTR& name) = 0;
};

struct IHTMLFrameBase2 : platform::Interface<IDispatch, "{CC918EEC-EA57-4E7C-AB76-86E9CA8EFC41}"> {
    virtual HRESULT get_contentWindow(IHTMLWindow2** window) = 0;
};

struct IHTMLFrameSetElement : platform::Interface<IDispatch, "{CD2584FE-C168-4418-A09E-FAA91023DBF2}"> {
    virtual HRESULT get_rows(BSTR* rows) = 0;
    virtual HRESULT put_rows(const BSTR& rows) = 0;
    virtual HRESULT get_cols(BSTR* cols) = 0;
    virtual HRESULT put_cols(const BSTR& cols) = 0;
};

struct IHTMLObjectElement : platform::Interface<IDispatch, "{A3E92537-2BA0-45E7-94FC-404BAA0EC439}"> {
    // The object the element hosts; null while none.
    virtual HRESULT get_object(IDispatch** object) = 0;
    virtual HRESULT get_classid(BSTR* classId) = 0;
};

// ---- Style ----

// An element's inline style or a style-sheet rule's declarations. Names compare without regard to case;
// names the model does not know are kept as they are, so the framework's own attributes ("JBORDER") read
// back like any other.
struct IHTMLStyle : platform::Interface<IDispatch, "{24BFC773-A587-4B08-8CD0-CCF5F84EE078}"> {
    // A missing name reads as VT_NULL.
    virtual HRESULT getAttribute(const BSTR& name, int32_t flags, VARIANT* value) = 0;
    virtual HRESULT setAttribute(const BSTR& name, const VARIANT& value, int32_t flags) = 0;
    virtual HRESULT removeAttribute(const BSTR& name, int32_t flags, VARIANT_BOOL* removed) = 0;
    virtual HRESULT get_display(BSTR* display) = 0;
    virtual HRESULT put_display(const BSTR& display) = 0;
    // The shorthand sets or clears width, style and colour of all four sides.
    virtual HRESULT get_border(BSTR* border) = 0;
    virtual HRESULT put_border(const BSTR& border) = 0;
    virtual HRESULT get_borderColor(BSTR* color) = 0;
    virtual HRESULT get_borderWidth(BSTR* width) = 0;
    virtual HRESULT get_borderStyle(BSTR* style) = 0;
    virtual HRESULT get_pixelWidth(int32_t* width) = 0;
    virtual HRESULT put_pixelWidth(int32_t width) = 0;
    virtual HRESULT get_pixelHeight(int32_t* height) = 0;
    virtual HRESULT put_pixelHeight(int32_t height) = 0;
    virtual HRESULT get_cssText(BSTR* text) = 0;
    virtual HRESULT put_cssText(const BSTR& text) = 0;
};

struct IHTMLStyleSheetRule : platform::Interface<IDispatch, "{A422E735-DC9C-4896-8FBC-EA47557F66E8}"> {
    virtual HRESULT get_selectorText(BSTR* selector) = 0;
    virtual HRESULT get_style(IHTMLStyle** style) = 0;
};

struct IHTMLStyleSheetRulesCollection
    : platform::Interface<IDispatch, "{80AE4C90-0A5D-434D-9451-A633457C9A3A}"> {
    virtual HRESULT get_length(int32_t* length) = 0;
    // E_INVALIDARG for an index outside the collection.
    virtual HRESULT item(int32_t index, IHTMLStyleSheetRule** rule) = 0;
};

struct IHTMLStyleSheet : platform::Interface<IDispatch, "{70FC262B-E851-464D-BD39-CFB1222894A5}"> {
    // The address of a linked sheet as written; empty for a STYLE element's.
    virtual HRESULT get_href(BSTR* href) = 0;
    virtual HRESULT get_rules(IHTMLStyleSheetRulesCollection** rules) = 0;
};

struct IHTMLStyleSheetsCollection : platform::Interface<IDispatch, "{B07C510B-C7B8-4439-A409-5438C04168ED}"> {
    virtual HRESULT get_length(int32_t* length) = 0;
    // The sheet at the index, as VT_DISPATCH; E_INVALIDARG outside the collection.
    virtual HRESULT item(const VARIANT& index, VARIANT* sheet) = 0;
};
