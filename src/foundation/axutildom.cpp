// CKXAxUtil's page helpers: frames, elements, script and links in the page's document object model.
#include <vector>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/format.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"

using platform::ComPtr;

namespace {

// The frames collection of a window.
ComPtr<IHTMLFramesCollection2> FramesOf(IHTMLWindow2* window) {
    ComPtr<IHTMLFramesCollection2> frames;
    // A failed call may have left something in the pointer, so it is cleared and callers need only
    // one null test.
    if (FAILED(window->get_frames(frames.Receive()))) frames.Reset();
    return frames;
}

// The window of the frame a collection's item answers, reporting each failing step with its message.
ComPtr<IHTMLWindow2> FrameWindow(const VARIANT& item, std::u16string_view notAnObject,
                                 std::u16string_view noWindow) {
    ComPtr<IHTMLWindow2> window;
    // The variant's type is tested before its pointer is read. An item of another type, or a null
    // object, stops here with the first message, and a real object that is no window stops below
    // with the second.
    if (item.vt() != VT_DISPATCH || !item.pdispVal()) {
        KX_ASSERT_FAILED_MSG(notAnObject);
        return window;
    }
    if (FAILED(platform::QueryInterfaceTo(item.pdispVal(), &window)) || !window) {
        KX_ASSERT_FAILED_MSG(noWindow);
        window.Reset();
    }
    return window;
}

// Searches the frames below the window depth first and hands out the first whose name matches. The
// window's own name is not compared. A frame that cannot be read is reported and passed over, so
// one bad frame does not hide a match in a later one.
bool SearchFramesByName(IHTMLWindow2* window, std::u16string_view name, IHTMLWindow2** frame) {
    const ComPtr<IHTMLFramesCollection2> frames = FramesOf(window);
    if (!frames) {
        KX_ASSERT_FAILED_MSG(u"method call IHTMLWindow2::get_frames failed.");
        return false;
    }
    int32_t count = 0;
    if (FAILED(frames->get_length(&count))) {
        KX_ASSERT_FAILED_MSG(u"method call IHTMLFrameCollection2::get_length failed.");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        VARIANT item;
        if (FAILED(frames->item(VARIANT(i), &item))) {
            KX_ASSERT_FAILED_MSG(u"Method call IHTMLFrameCollection2::item failed.");
            continue;
        }
        const ComPtr<IHTMLWindow2> child =
            FrameWindow(item, u"method call IHTMLFramesCollection2::item failed.",
                        u"method call IDispatch::QueryInterface failed.");
        if (!child) continue;
        BSTR childName;
        if (FAILED(child->get_name(&childName))) {
            KX_ASSERT_FAILED_MSG(u"method call IHTMLWindow2::get_name failed.");
            continue;
        }
        // A frame is compared before its own frames are searched. With frames A and B, where A
        // holds a nested frame x and B is itself named x, the nested one is found, because A's
        // subtree is finished before B is reached.
        if (childName == name) return SUCCEEDED(child.CopyTo(frame));
        if (SearchFramesByName(child.Get(), name, frame)) return true;
    }
    return false;
}

// The SPAN of the document holding the HTML, detached from the document's tree.
ComPtr<IHTMLElement> RenderInSpan(IHTMLDocument2* document, std::u16string_view html) {
    // The span is created by the document but never inserted, so the visible page does not change.
    // A null result covers both failures, which have been reported by then, so callers just
    // return.
    ComPtr<IHTMLElement> span;
    if (FAILED(document->createElement(BSTR(u"SPAN"), span.Receive())) || !span) {
        KX_ASSERT_FAILED_MSG(u"Failed to create SPAN element!");
        span.Reset();
        return span;
    }
    if (FAILED(span->put_innerHTML(BSTR(html)))) {
        KX_ASSERT_FAILED_MSG(platform::Format(u"Failed to put innerHTML '%s'!", html));
        span.Reset();
    }
    return span;
}

}  // namespace

// Looks for the id in this document first, then in the documents of its frames by calling itself,
// so the outermost match on a branch wins. Unlike SearchFramesByName, it gives up altogether when
// a frame item cannot be read as a window, and goes on only past a frame whose document is
// unavailable.
bool FindElementInFrames(IHTMLDocument2* document, std::u16string_view id, IHTMLElement** element) {
    if (!element || !document) {
        KX_ASSERT(element && document);
        return false;
    }
    *element = nullptr;
    ComPtr<IHTMLDocument3> document3;
    if (FAILED(platform::QueryInterfaceTo(document, &document3)) || !document3) {
        KX_ASSERT_FAILED_MSG(u"Failed to query IHTMLDocument3 in FindElementInFrames.\n");
        return false;
    }
    // A lookup can succeed and still hand back no element, so both the result and the pointer
    // decide whether the frames need searching.
    if (SUCCEEDED(document3->getElementById(BSTR(id), element)) && *element) return true;

    ComPtr<IHTMLFramesCollection2> frames;
    if (FAILED(document->get_frames(frames.Receive())) || !frames) {
        KX_ASSERT_FAILED_MSG(u"method call IHTMLWindow2::get_frames failed in FindElementInFrames.");
        return false;
    }
    int32_t count = 0;
    if (FAILED(frames->get_length(&count))) {
        KX_ASSERT_FAILED_MSG(u"method call IHTMLFrameCollection2::get_length failed in FindElementInFrames.");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        VARIANT item;
        if (FAILED(frames->item(VARIANT(i), &item)) || item.vt() != VT_DISPATCH) {
            KX_ASSERT_FAILED_MSG(u"Method call IHTMLFrameCollection2::item failed in FindElementInFrames.");
            return false;
        }
        ComPtr<IHTMLWindow2> window;
        if (FAILED(platform::QueryInterfaceTo(item.pdispVal(), &window)) || !window) {
            KX_ASSERT_FAILED_MSG(u"method call IDispatch::QueryInterface on IHTMLWindow2 failed.");
            return false;
        }
        ComPtr<IHTMLDocument2> frameDocument;
        // A frame may refuse its document, as the browser does for a page from another domain.
        // That is an ordinary case here: it raises no assertion and the next frame is tried.
        if (FAILED(window->get_document(frameDocument.Receive())) || !frameDocument) continue;
        if (FindElementInFrames(frameDocument.Get(), id, element)) return true;
    }
    return false;
}

// Null stands for every failure alike: an element that is no OBJECT, or an OBJECT whose contained
// object cannot be had. Nothing is reported, so a caller can use this as a probe.
platform::ComPtr<IDispatch> GetHostedObject(IHTMLElement* element) {
    platform::ComPtr<IHTMLObjectElement> object;
    platform::ComPtr<IDispatch> hosted;
    if (FAILED(platform::QueryInterfaceTo(element, &object)) || !object ||
        FAILED(object->get_object(hosted.Receive())))
        return nullptr;
    return hosted;
}

// Gives the object inside an OBJECT element when there is one and otherwise the element itself, so
// a caller can query the result for interfaces without knowing which kind of element it holds.
platform::ComPtr<IUnknown> GetHostedObjectOrElement(IHTMLElement* element) {
    if (platform::ComPtr<IDispatch> hosted = GetHostedObject(element)) return hosted;
    return element;
}

// The tag changes how deep the search goes. An empty tag takes the first direct child element,
// while a given tag takes the first match among all descendants in document order. For a DIV
// holding a P that holds an A, the empty tag gives the P and "A" gives the nested link.
bool CKXAxUtil::GetFirstChildElement(IHTMLElement* element, std::u16string_view tag, IDispatch** child) {
    if (!element || !child) {
        KX_ASSERT_FAILED_MSG(u"Invalid args!");
        return false;
    }
    *child = nullptr;
    ComPtr<IDispatch> found;
    if (tag.empty()) {
        if (FAILED(element->get_children(found.Receive()))) {
            KX_ASSERT_FAILED_MSG(u"IHTMLElement::get_children() failed!");
            return false;
        }
    } else {
        ComPtr<IDispatch> all;
        if (FAILED(element->get_all(all.Receive()))) {
            KX_ASSERT_FAILED_MSG(u"IHTMLElement::get_all() failed!");
            return false;
        }
        ComPtr<IHTMLElementCollection> allCollection;
        if (FAILED(platform::QueryInterfaceTo(all.Get(), &allCollection)) || !allCollection) {
            KX_ASSERT_FAILED_MSG(u"Failed to query IHTMLElementCollection interface!");
            return false;
        }
        if (FAILED(allCollection->tags(VARIANT(BSTR(tag)), found.Receive()))) {
            KX_ASSERT_FAILED_MSG(u"IHTMLElementCollection::tags() failed!");
            return false;
        }
    }
    // Both branches leave an untyped collection in found, so the code from here on serves either
    // case.
    ComPtr<IHTMLElementCollection> collection;
    if (FAILED(platform::QueryInterfaceTo(found.Get(), &collection)) || !collection) {
        KX_ASSERT_FAILED_MSG(u"Failed to query IHTMLElementCollection interface!");
        return false;
    }
    // A numeric first argument is a position counted from zero, so this asks for the first entry.
    if (FAILED(collection->item(VARIANT(int32_t{0}), VARIANT(int32_t{0}), child))) {
        KX_ASSERT_FAILED_MSG(u"IHTMLElementCollection::item() failed!");
        return false;
    }
    // An empty collection is not an error: the call can succeed with no object. The pointer
    // therefore decides, and having no such child returns false without an assertion.
    return *child != nullptr;
}

// Walks down one frame level for each dot-separated name, starting at the window passed in. Every
// name must match a direct frame of the window reached so far; GetFrameByName is the one that
// searches at any depth. The output stays null unless the whole path resolves.
bool CKXAxUtil::GetFrameByPath(IHTMLWindow2* window, std::u16string_view path, IHTMLWindow2** frame) {
    if (!window || !frame) {
        KX_ASSERT(window && frame);
        return false;
    }
    *frame = nullptr;
    if (path.empty()) {
        KX_ASSERT_FAILED_MSG(u"frame path is invalid.");
        return false;
    }
    std::vector<std::u16string_view> names;
    // For "main.list" the first round finds the dot at 4, stores "main" and moves start to 5. The
    // second finds no dot, stores the rest, "list", and ends. The names are views into path and
    // are valid only as long as its text is.
    for (size_t start = 0;;) {
        const size_t dot = path.find(u'.', start);
        names.push_back(
            path.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start));
        if (dot == std::u16string_view::npos) break;
        start = dot + 1;
    }
    // The split stores at least one name, so front() is valid. A leading "top" is only dropped,
    // not looked up, so the caller must pass the window that it stands for. The path "top" alone
    // leaves no names, and the starting window itself is returned.
    if (names.front() == u"top") names.erase(names.begin());

    ComPtr<IHTMLWindow2> current(window);
    for (std::u16string_view name : names) {
        const ComPtr<IHTMLFramesCollection2> frames = FramesOf(current.Get());
        if (!frames) {
            KX_ASSERT_FAILED_MSG(u"method call IHTMLWindow2::get_frames failed.");
            return false;
        }
        // The call's own result is not tested, because FrameWindow checks the item's type and
        // pointer and reports a name that gave no frame.
        VARIANT item;
        (void)frames->item(VARIANT(BSTR(name)), &item);
        current = FrameWindow(item, u"method call IHTMLFramesCollection2::item failed.",
                              u"method call IDispatch::QueryInterface failed.");
        if (!current) return false;
    }
    return SUCCEEDED(current.CopyTo(frame));
}

// Goes from the browser object to its document and on to the window that shows it. A browser
// without a document, or with one that is not HTML, returns false without an assertion.
bool CKXAxUtil::GetBrowserWindow(IDispatch* browser, IHTMLWindow2** window) {
    if (!window) return false;
    *window = nullptr;
    ComPtr<IWebBrowser2> webBrowser;
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument2> htmlDocument;
    // The order of the tests matters: each one proves the pointer that the next one calls through,
    // and the first failure ends the chain.
    return browser && SUCCEEDED(platform::QueryInterfaceTo(browser, &webBrowser)) && webBrowser &&
           SUCCEEDED(webBrowser->get_Document(document.Receive())) && document &&
           SUCCEEDED(platform::QueryInterfaceTo(document.Get(), &htmlDocument)) && htmlDocument &&
           SUCCEEDED(htmlDocument->get_parentWindow(window)) && *window;
}

bool CKXAxUtil::GetFrameByName(IHTMLWindow2* window, std::u16string_view name, IHTMLWindow2** frame) {
    if (!window || !frame) {
        KX_ASSERT(window && frame);
        return false;
    }
    *frame = nullptr;
    // Only "_self" has a special meaning here. Any other name, including "_top" or "_parent", is
    // searched for as an ordinary frame name.
    if (name == u"_self") return SUCCEEDED(ComPtr<IHTMLWindow2>(window).CopyTo(frame));
    return SearchFramesByName(window, name, frame);
}

// Finds the element that hosts a content frame, which belongs to the parent's document, rather
// than the window inside it. GetFrameByPath gives the inner window, and that window is then asked
// for its frame element.
bool CKXAxUtil::GetContentFrameElement(IHTMLWindow2* top, std::u16string_view frameName,
                                       IHTMLElement** element) {
    if (element) *element = nullptr;
    // The joined text is split again at each dot, so a dot within frameName means a further frame
    // level.
    const std::u16string path = std::u16string(kContentFramePathPrefix) + std::u16string(frameName);
    ComPtr<IHTMLWindow2> frame;
    if (!top || !GetFrameByPath(top, path, frame.Receive())) {
        KX_ASSERT_FAILED_MSG(u"cannot locate frame " + path);
        return false;
    }
    // The frameElement property belongs to this later window interface, hence the extra query
    // before the step from window to element.
    ComPtr<IHTMLWindow4> window4;
    if (FAILED(frame.As(&window4)) || !window4) {
        KX_ASSERT_FAILED_MSG(u"failed to retrieve window.");
        return false;
    }
    ComPtr<IHTMLFrameBase> frameBase;
    ComPtr<IHTMLElement> frameElement;
    if (FAILED(window4->get_frameElement(frameBase.Receive())) || !frameBase ||
        FAILED(frameBase.As(&frameElement)) || !frameElement) {
        KX_ASSERT_FAILED_MSG(u"failed to retrieve frame.");
        return false;
    }
    if (FAILED(frameElement.CopyTo(element))) {
        KX_ASSERT_FAILED_MSG(u"CComPtr::CopyTo failed\n");
        return false;
    }
    return true;
}

// Builds on GetContentFrameElement and steps up to the parent element, which must be a FRAMESET.
// For a frame held by any other element, such as an IFRAME in a DIV, the query fails and the
// result is false.
bool CKXAxUtil::GetContentFrameSet(IHTMLWindow2* top, std::u16string_view frameName,
                                   IHTMLFrameSetElement** frameSet) {
    if (frameSet) *frameSet = nullptr;
    ComPtr<IHTMLElement> frameElement;
    // The callee has already reported its failure, so nothing is added here.
    if (!GetContentFrameElement(top, frameName, frameElement.Receive())) return false;
    ComPtr<IHTMLElement> parent;
    ComPtr<IHTMLFrameSetElement> found;
    if (FAILED(frameElement->get_parentElement(parent.Receive())) || !parent || FAILED(parent.As(&found)) ||
        !found) {
        KX_ASSERT_FAILED_MSG(u"failed to retrieve frame set.");
        return false;
    }
    if (FAILED(found.CopyTo(frameSet))) {
        KX_ASSERT_FAILED_MSG(u"CComPtr::CopyTo failed\n");
        return false;
    }
    return true;
}

// Navigates by replacing the current history entry, so the Back button does not return to the page
// left behind. True means that the browser accepted the call, not that the new page has loaded.
bool CKXAxUtil::ReplaceLocation(std::u16string_view url, IHTMLWindow2* window) {
    if (!window) return false;
    ComPtr<IHTMLLocation> location;
    if (FAILED(window->get_location(location.Receive())) || !location) return false;
    return SUCCEEDED(location->replace(BSTR(url)));
}

// Finds the outermost browser's window in two service requests: first the top-level browser, then
// the browser application it offers. Asking the site directly for the application could give a
// nearer browser, such as one serving a frame.
HWND CKXAxUtil::GetTopLevelBrowserHWND(IUnknown* clientSite) {
    if (!clientSite) return nullptr;
    ComPtr<IServiceProvider> services;
    if (FAILED(platform::QueryInterfaceTo(clientSite, &services)) || !services) {
        KX_ASSERT_FAILED_MSG(u"Unable to get ServiceProvider interface from ClientSite!");
        return nullptr;
    }
    ComPtr<IServiceProvider> topLevel;
    if (FAILED(services->QueryService(SID_STopLevelBrowser, IServiceProvider::kIid,
                                      reinterpret_cast<void**>(topLevel.Receive()))) ||
        !topLevel) {
        KX_ASSERT_FAILED_MSG(u"Unable to get TopLevelBrowser interface from ServiceProvider!");
        return nullptr;
    }
    ComPtr<IWebBrowser2> webBrowser;
    if (FAILED(topLevel->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid,
                                      reinterpret_cast<void**>(webBrowser.Receive()))) ||
        !webBrowser) {
        KX_ASSERT_FAILED_MSG(u"Unable to get WebBrowser interface from TopLevelBrowser!");
        return nullptr;
    }
    HWND handle = nullptr;
    if (FAILED(webBrowser->get_HWND(&handle))) handle = nullptr;
    // Some hosts give no window handle through the browser interface. The site's own window then
    // stands in, so the result may be a window inside the browser instead of its outer frame. Null
    // is left when this fails too.
    if (!handle) {
        ComPtr<IOleWindow> siteWindow;
        if (SUCCEEDED(platform::QueryInterfaceTo(clientSite, &siteWindow)) && siteWindow &&
            FAILED(siteWindow->GetWindow(&handle))) {
            handle = nullptr;
        }
    }
    return handle;
}

// Takes the window of the shell browser that serves the site, in a single request and with no
// fallback. A site that offers no services is reported; a missing shell browser just gives null.
HWND CKXAxUtil::GetShellBrowserHWND(IUnknown* clientSite) {
    if (!clientSite) return nullptr;
    ComPtr<IServiceProvider> services;
    if (FAILED(platform::QueryInterfaceTo(clientSite, &services)) || !services) {
        KX_ASSERT_FAILED_MSG(u"Unable to get ServiceProvider interface from ClientSite!");
        return nullptr;
    }
    ComPtr<IOleWindow> shellBrowser;
    HWND handle = nullptr;
    if (FAILED(services->QueryService(SID_SShellBrowser, IOleWindow::kIid,
                                      reinterpret_cast<void**>(shellBrowser.Receive()))) ||
        !shellBrowser || FAILED(shellBrowser->GetWindow(&handle))) {
        return nullptr;
    }
    return handle;
}

bool CKXAxUtil::EvalJS(IHTMLWindow2* window, std::u16string_view script) {
    if (!window) {
        KX_ASSERT_FAILED_MSG(u"Null window parameter passed in CKXAxUtil::EvalJS. JS code was :\n" +
                             std::u16string(script));
        return false;
    }
    // The call needs somewhere to put a value, but the value is dropped: callers learn only
    // whether the script ran, and must fetch any result from the page another way.
    VARIANT result;
    if (FAILED(window->execScript(BSTR(script), BSTR(u"JScript"), &result))) {
        KX_ASSERT_FAILED_MSG(u"Error executing JS code in CKXAxUtil::EvalJS. JS code was :\n" +
                             std::u16string(script));
        return false;
    }
    return true;
}

// Adds one script element for each file, in array order, and hangs the completion script on the
// last one. The call returns once the elements are added and does not wait for the files, so work
// that depends on them belongs in the completion script.
bool CKXAxUtil::LoadJSFiles(IHTMLDocument2* document, std::u16string_view completionScript,
                            const CKXAtlStringArray& files) {
    if (!document || completionScript.empty() || files.IsEmpty()) {
        KX_ASSERT_FAILED_MSG(u"Invalid args!");
        return false;
    }
    ComPtr<IHTMLDOMNode> documentNode;
    if (FAILED(platform::QueryInterfaceTo(document, &documentNode)) || !documentNode) {
        KX_ASSERT_FAILED_MSG(u"Failed to query doc DOMNode interface!");
        return false;
    }
    // A failure part way returns false but leaves the scripts already added in the document, so
    // calling again would add those files a second time.
    for (size_t i = 0; i < files.GetCount(); ++i) {
        const std::u16string& file = files[i];
        if (file.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid JS file name!");
            return false;
        }
        // Names and the script go into attribute values, so both are encoded for HTML.
        std::u16string text = u"<script";
        // Only the last element gets the handler: with three files that is i = 2, where 2 + 1
        // equals the count.
        if (i + 1 == files.GetCount()) {
            text += u" onreadystatechange=\"if(window.event.srcElement.readyState=='loaded') " +
                    HTMLEncode(completionScript) + u"\"";
        }
        text += u" src=\"" + HTMLEncode(file) + u"\"></script>";

        ComPtr<IHTMLElement> element;
        // The whole tag is passed instead of a bare element name, a form that Internet Explorer's
        // createElement accepts, so the handler and the source are in place from the element's
        // creation.
        if (FAILED(document->createElement(BSTR(text), element.Receive())) || !element) {
            KX_ASSERT_FAILED_MSG(u"Failed to create HTML element!");
            return false;
        }
        ComPtr<IHTMLDOMNode> elementNode;
        if (FAILED(element.As(&elementNode)) || !elementNode) {
            KX_ASSERT_FAILED_MSG(u"Failed to query element DOMNode interface!");
            return false;
        }
        if (FAILED(documentNode->appendChild(elementNode.Get(), nullptr))) {
            KX_ASSERT_FAILED_MSG(u"Failed to appendChild to doc!");
            return false;
        }
    }
    return true;
}

std::u16string CKXAxUtil::HTMLToText(IHTMLDocument2* document, std::u16string_view html, bool& hasLink) {
    // Cleared before any check, so every early return reports no link.
    hasLink = false;
    if (!document) {
        KX_ASSERT_FAILED_MSG(u"Input pDoc is NULL!");
        return std::u16string();
    }
    // Empty markup is a normal input and returns empty text without an assertion.
    if (html.empty()) return std::u16string();
    const ComPtr<IHTMLElement> span = RenderInSpan(document, html);
    if (!span) return std::u16string();
    BSTR text;
    if (FAILED(span->get_innerText(&text))) {
        KX_ASSERT_FAILED_MSG(u"Failed to get element innerText!");
        return std::u16string();
    }
    ComPtr<IDispatch> link;
    // The first A element alone decides the flag, and it counts only with a non-empty href, so a
    // bare named anchor does not. Failures in this part are reported but do not cost the caller
    // the text, which was read before.
    if (GetFirstChildElement(span.Get(), u"A", link.Receive())) {
        ComPtr<IHTMLAnchorElement> anchor;
        BSTR href;
        if (FAILED(link.As(&anchor)) || !anchor) {
            KX_ASSERT_FAILED_MSG(u"Failed to query IHTMLAnchorElement interface!");
        } else if (FAILED(anchor->get_href(&href))) {
            KX_ASSERT_FAILED_MSG(u"Failed to get HREF from Anchor element!");
        } else {
            hasLink = !href.IsEmpty();
        }
    }
    return text.Text();
}

// Follows the first link in the markup by building it in a detached span and clicking it there.
// Markup without a link returns false with no assertion.
bool CKXAxUtil::ClickHTMLLink(IHTMLDocument2* document, std::u16string_view html) {
    if (!document) {
        KX_ASSERT_FAILED_MSG(u"Input pDoc is NULL!");
        return false;
    }
    const ComPtr<IHTMLElement> span = RenderInSpan(document, html);
    if (!span) return false;

    // The click goes to a SPAN inside the link, as a user's click on the link's text would.
    ComPtr<IDispatch> link;
    if (!GetFirstChildElement(span.Get(), u"A", link.Receive())) return false;
    ComPtr<IHTMLElement> anchor;
    // Replacing the link's content guarantees an element to click. A link such as one around plain
    // text has no child elements, since text is not an element; afterwards its first child is the
    // new SPAN.
    if (FAILED(link.As(&anchor)) || !anchor || FAILED(anchor->put_innerHTML(BSTR(u"<SPAN>link</SPAN>")))) {
        KX_ASSERT_FAILED_MSG(u"IHTMLElement::put_innerHTML() failed!");
        return false;
    }
    ComPtr<IDispatch> inner;
    ComPtr<IHTMLElement> target;
    if (!GetFirstChildElement(anchor.Get(), u"", inner.Receive()) || FAILED(inner.As(&target)) || !target) {
        KX_ASSERT_FAILED_MSG(u"Failed to query IHTMLElement interface!");
        return false;
    }

    // The browser and its command target are obtained before the click, so a failure in either
    // leaves the link unclicked.
    ComPtr<IServiceProvider> services;
    ComPtr<IWebBrowser2> webBrowser;
    if (FAILED(platform::QueryInterfaceTo(document, &services)) || !services ||
        FAILED(services->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid,
                                      reinterpret_cast<void**>(webBrowser.Receive()))) ||
        !webBrowser) {
        KX_ASSERT_FAILED_MSG(u"Failed to get WebBrowser2 Pointer");
        return false;
    }
    ComPtr<IOleCommandTarget> commands;
    if (FAILED(webBrowser.As(&commands)) || !commands) {
        KX_ASSERT_FAILED_MSG(u"Failed to get OleCommandTarget Pointer");
        return false;
    }
    (void)commands->Exec(&CGID_MSHTML, IDM_BEGINUSERACTION, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr);
    // The click runs between the commands that begin and end a user action. Its result is kept and
    // tested only after the second one, because returning straight away on a failed click would
    // leave the action open.
    const HRESULT clicked = target->click();
    (void)commands->Exec(&CGID_MSHTML, IDM_ENDUSERACTION, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr);
    if (FAILED(clicked)) {
        KX_ASSERT_FAILED_MSG(u"Error during clicking the element!");
        return false;
    }
    return true;
}
