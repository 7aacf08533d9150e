/*
 * Builds a view's applets from the engine's object info, ties them to the loaded page and moves
 * activation between them. ProcessObjectInfo comes first: it takes the business object, copies the
 * properties and creates the applets. OnLoad then hands out documents, initialises the applets,
 * populates them, activates one and restores the scroll position; UnloadView takes the documents
 * away again but keeps the applets. The applet array owns the applets, while the active, previous,
 * on-load and focus members are plain pointers into them, so an applet has to leave through
 * RemoveApplet, which clears those pointers.
 */
#include "views/axview.h"

#include "app/axapp.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxnavctrlmgr.h"
#include "busdata/axbusobj.h"
#include "foundation/axshadowquestion.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "views/axlistapplet.h"
#include "views/axplaybarapplet.h"
#include "views/axtreeapplet.h"

namespace {

// The applets the view makes for its new-applet children; the list, tree and playbar applets come with
// their own classes.
std::unique_ptr<CKXAxApplet> CreateApplet(CKXAxApp& app, int kind) {
    // The form applet's class takes the kind as an argument, while the other three classes imply
    // it. An unknown kind gives null, which ProcessNewApplet reports without adding anything.
    if (kind == CKXAxApplet::kFormApplet) return std::make_unique<CKXAxApplet>(app, kind);
    if (kind == CKXAxApplet::kListApplet) return std::make_unique<CKXAxListApplet>(app);
    if (kind == CKXAxApplet::kTreeApplet) return std::make_unique<CKXAxTreeApplet>(app);
    if (kind == CKXAxApplet::kPlaybarApplet) return std::make_unique<CKXAxPlaybarApplet>(app);
    return nullptr;
}

const char16_t* TrueOrFalse(bool value) { return value ? u"TRUE" : u"FALSE"; }

// The body of a window's document, as the element that scrolls it.
platform::ComPtr<IHTMLElement2> ScrollingBody(IHTMLDocument2* document) {
    // The result is empty when there is no document, when the body cannot be read or when it lacks
    // IHTMLElement2, so callers must test it before scrolling.
    platform::ComPtr<IHTMLElement> body;
    platform::ComPtr<IHTMLElement2> scrolling;
    if (document && SUCCEEDED(document->get_body(body.Receive())) && body) (void)body.As(&scrolling);
    return scrolling;
}

}  // namespace

CKXAxView::CKXAxView(CKXAxApp& app) : IAxView(&app) {}

// The order matters. UnloadView still needs the document and the applets, so it runs first; false
// means a cacheable page keeps its place in the cache. The business object is then told to drop
// its pointer to this view, and the plain pointers are nulled before the applets they may point
// into are destroyed.
CKXAxView::~CKXAxView() {
    UnloadView(false);
    CKXAxApp& app = GetAxApp();
    if (IAxNavCtrlMgr* navCtrlMgr = app.GetNavCtrlMgr()) navCtrlMgr->ReleaseViewNavCtrls();
    app.ClearViewShadowFrame();
    if (m_pBusObj) m_pBusObj->SetView(nullptr);
    m_pActiveApplet = nullptr;
    m_pActiveAppletOnLoad = nullptr;
    m_pPrevActiveApplet = nullptr;
    m_pFocusControl = nullptr;
    for (auto& applet : m_appletArray)
        applet.reset();
    m_appletArray.clear();
}

// The cast holds because the constructor accepts nothing but a CKXAxApp. GetApp() is dereferenced
// unchecked, so it must not be null.
CKXAxApp& CKXAxView::GetAxApp() const { return static_cast<CKXAxApp&>(*GetApp()); }

HRESULT CKXAxView::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoView, face);
}

IAxBusObj* CKXAxView::GetBusObj() const { return m_pBusObj; }

// Stores only the pointer; the link back from the business object to the view is made in
// BindBusObj. The argument has to be a CKXAxBusObj, as the cast does not check it.
void CKXAxView::SetBusObj(IAxBusObj* busObj) { m_pBusObj = static_cast<CKXAxBusObj*>(busObj); }

// ----- Object info -----

void CKXAxView::ProcessObjectInfo(CKXAxPropertySet& info) {
    if (info.GetType() != u"vi") {
        KX_ASSERT_FAILED_MSG(u"Wrong property set type in CKXAxView::ProcessObjectInfo()!");
        return;
    }
    // Binding comes before anything is changed: if the zone does not match, the view keeps its old
    // properties and gets no applets.
    if (!BindBusObj(info.GetValue())) return;
    ApplyProperties(info);

    // Children take effect in the order they arrive. An "ai" or "aa" child looks its applet up in
    // the view, so the child that creates that applet has to come earlier in the same info or in a
    // previous one. An unknown type is reported and the remaining children are still handled.
    for (int i = 0; i < info.GetChildCount(); ++i) {
        CKXAxPropertySet& child = *info.GetChild(i);
        const std::u16string type = child.GetType();
        if (type == u"na") {
            ProcessNewApplet(child, CKXAxApplet::kFormApplet);
        } else if (type == u"nla") {
            ProcessNewApplet(child, CKXAxApplet::kListApplet);
        } else if (type == u"nta") {
            ProcessNewApplet(child, CKXAxApplet::kTreeApplet);
        } else if (type == u"npa") {
            ProcessNewApplet(child, CKXAxApplet::kPlaybarApplet);
        } else if (type == u"ai") {
            const std::u16string varName = child.GetValue();
            CKXAxApplet* applet = varName.empty() ? nullptr : FindAppletByVarName(varName);
            if (applet) {
                applet->ProcessAppletInfo(child);
            } else {
                KX_ASSERT_FAILED_MSG(platform::Format(
                    u"CKXAxView::ProcessObjectInfo(): Failed to find Applet (%s) in View (%s).", varName,
                    m_name));
            }
        } else if (type == u"aa") {
            ProcessActiveAppletInfo(child);
        } else if (type == u"tblinks") {
            ProcessThreadBarLinks(child);
        } else if (type == u"vanc") {
            ProcessAnchorInfo(child);
        } else {
            KX_ASSERT_FAILED_MSG(u"Unknown propSet type in CKXAxView::ProcessObjectInfo()!");
        }
    }
}

// Once bound, a view stays with its business object: later info for the same zone succeeds at once
// and info for another zone is refused. On the first call the link is made in both directions, and
// the destructor undoes the business object's side.
bool CKXAxView::BindBusObj(std::u16string_view zone) {
    if (m_pBusObj) {
        if (m_pBusObj->GetZone() == zone) return true;
        KX_ASSERT_FAILED_MSG(u"The view's object info names another business object zone.");
        return false;
    }
    // The application holds one business object: the view takes it when its zone is the view's.
    auto* busObj = static_cast<CKXAxBusObj*>(GetAxApp().GetBusObj(u""));
    if (!busObj || busObj->GetZone() != zone) {
        KX_ASSERT_FAILED_MSG(u"Failed to find the view's business object in CKXAxView::ProcessObjectInfo()!");
        return false;
    }
    m_pBusObj = busObj;
    busObj->SetView(this);
    return true;
}

// Only keys present in the info overwrite a member, so a later, partial info leaves the other
// values as they were. The flags are true for exactly "1"; a present key with another value, even
// an empty one, sets them to false.
void CKXAxView::ApplyProperties(const CKXAxPropertySet& info) {
    std::u16string value;
    const auto has = [&](std::u16string_view key) { return info.GetProperty(key, value); };
    if (has(u"n")) m_name = value;
    if (has(u"tt")) m_title = value;
    if (has(u"pu")) m_pageURL = value;
    if (has(u"ich")) m_bLayoutCacheable = value == u"1";
    if (has(u"tb")) m_threadBarHTML = value;
    if (has(u"vt")) m_viewType = value;
    if (has(u"vic")) m_invokeCommand = value;
    if (has(u"vtvt")) m_taskViewTitle = value;
    if (has(u"vtst")) m_taskStepTitle = value;
    if (has(u"vat")) m_activeTask = value;
    if (has(u"dpq")) m_bNoCancelNamedQuery = value == u"1";
}

// The applet gets its view before its info is processed, and is added only afterwards, because
// AddApplet compares names and a name set by the info must be there by then. A wrong number of
// children is reported but not fatal: with none the applet is added without info, with two only
// the first is used.
void CKXAxView::ProcessNewApplet(CKXAxPropertySet& child, int kind) {
    std::unique_ptr<CKXAxApplet> applet = CreateApplet(GetAxApp(), kind);
    if (!applet) {
        KX_ASSERT_FAILED_MSG(u"This kind of applet is not supported in CKXAxView::ProcessObjectInfo()!");
        return;
    }
    applet->SetView(this);
    if (child.GetChildCount() != 1)
        KX_ASSERT_FAILED_MSG(
            u"A new applet needs exactly one applet info in CKXAxView::ProcessObjectInfo()!");
    if (child.GetChildCount() >= 1) applet->ProcessAppletInfo(*child.GetChild(0));
    AddApplet(std::move(applet));
}

// A named applet is only remembered here; ActivateOnLoad activates it once the page exists.
// Without a name the current applet is deactivated right away. If "isp" is "1" as well,
// SetActiveApplet keeps that applet as the previous one, so ClearPopup can go back to it.
void CKXAxView::ProcessActiveAppletInfo(const CKXAxPropertySet& child) {
    std::u16string name;
    std::u16string popup;
    child.GetProperty(u"isp", popup);
    if (child.GetProperty(u"n", name) && !name.empty()) {
        CKXAxApplet* applet = GetApplet(name);
        if (!applet) {
            KX_ASSERT_FAILED_MSG(platform::Format(
                u"CKXAxView::ProcessObjectInfo(): Failed to find Applet (%s) in View (%s).", name, m_name));
            return;
        }
        m_pActiveAppletOnLoad = applet;
        return;
    }
    (void)SetActiveApplet(nullptr, popup == u"1");
}

// Only the first child is passed on. Without a thread bar, or without a child, the links are
// dropped silently, since the view can work without them.
void CKXAxView::ProcessThreadBarLinks(CKXAxPropertySet& child) {
    platform::ComPtr<IKXThreadBar> threadBar;
    if (!GetAxApp().GetThreadbar(threadBar.Receive()) || !threadBar || child.GetChildCount() == 0) return;
    platform::ComPtr<IKXPropertySet> links;
    if (SUCCEEDED(CKXCoPropertySet::MoveDataIntoNewCOM(*child.GetChild(0), links.Receive())))
        (void)threadBar->ProcessObjectInfo(links.Get());
}

void CKXAxView::ProcessAnchorInfo(const CKXAxPropertySet& child) {
    std::u16string type;
    child.GetProperty(u"vstp", type);
    // "vus" takes the positions the application saved earlier and clears the anchor, so the
    // offsets are applied as plain scroll positions. "vuc" reads them from the info, where "vsos"
    // is required and "vsid" may name an anchor element that changes what the first offset means
    // in ScrollSingleDocument.
    if (type == u"vus") {
        CKXAxApp& app = GetAxApp();
        m_scrollOffsets = app.GetSavedScrollPositions();
        m_scrollFrames = app.GetSavedScrollElements();
        m_scrollAnchorId.clear();
    } else if (type == u"vuc") {
        std::u16string text;
        if (!child.GetProperty(u"vsos", text)) {
            KX_ASSERT_FAILED_MSG(u"Missing scrollparams");
            return;
        }
        CKXAtlStringArray offsets;
        (void)CKXAxUtil::DecodeStringArray(text, offsets);
        for (const std::u16string& offset : offsets)
            m_scrollOffsets.push_back(platform::ParseLeadingInt32(offset));
        if (child.GetProperty(u"vsfm", text)) (void)CKXAxUtil::DecodeStringArray(text, m_scrollFrames);
        if (!child.GetProperty(u"vsid", m_scrollAnchorId)) m_scrollAnchorId.clear();
    } else {
        KX_ASSERT_FAILED_MSG(u"Unknown scrollType");
    }
}

// ----- Applets -----

size_t CKXAxView::IndexOf(const CKXAxApplet* applet) const {
    for (size_t i = 0; i < m_appletArray.size(); ++i) {
        if (m_appletArray[i].get() == applet) return i;
    }
    // The array's size stands for "not found", so callers must compare the result with the size
    // before using it as an index. A null applet ends up here too, because the array holds no null
    // entries while the view is alive.
    return m_appletArray.size();
}

// Takes ownership of the applet. A new name is appended; a name already present replaces the old
// applet in its position. The comparison here is exact, whereas GetApplet ignores case.
void CKXAxView::AddApplet(std::unique_ptr<CKXAxApplet> applet) {
    if (!applet) {
        KX_ASSERT_FAILED_MSG(u"CKXAxView::AddApplet called without an applet.");
        return;
    }
    // The array already owns this applet, so the second owner lets go of it without deleting.
    // Letting the argument destroy it would leave a dangling entry in the array and delete the
    // applet twice later.
    if (IndexOf(applet.get()) < m_appletArray.size()) {
        KX_ASSERT_FAILED_MSG(u"The applet is already in the view.");
        (void)applet.release();
        return;
    }
    applet->SetView(this);
    for (size_t i = 0; i < m_appletArray.size(); ++i) {
        if (m_appletArray[i]->GetName() != applet->GetName()) continue;
        // The new applet takes the old one's place in the page order.
        std::unique_ptr<CKXAxApplet> old = RemoveApplet(m_appletArray[i].get());
        // RemoveApplet has closed the gap at i, so inserting at i moves the later applets back to
        // where they were. The old applet is held in a local until the return and is therefore
        // destroyed only after its successor is in place.
        m_appletArray.insert(m_appletArray.begin() + static_cast<std::ptrdiff_t>(i), std::move(applet));
        return;
    }
    m_appletArray.push_back(std::move(applet));
}

// Hands ownership to the caller, so ignoring the result destroys the applet. An applet that is not
// in the view, or null, sets an error status and returns null without touching the view.
std::unique_ptr<CKXAxApplet> CKXAxView::RemoveApplet(CKXAxApplet* applet) {
    const size_t index = IndexOf(applet);
    if (!applet || index >= m_appletArray.size()) {
        SetStatus(u"AppErrNoSuchApplet", u"");
        return nullptr;
    }
    std::unique_ptr<CKXAxApplet> removed = std::move(m_appletArray[index]);
    m_appletArray.erase(m_appletArray.begin() + static_cast<std::ptrdiff_t>(index));
    // Nothing of the view, nor of the applets that stay, may keep pointing at the applet that goes.
    if (m_pActiveApplet == applet) m_pActiveApplet = nullptr;
    if (m_pActiveAppletOnLoad == applet) m_pActiveAppletOnLoad = nullptr;
    if (m_pPrevActiveApplet == applet) m_pPrevActiveApplet = nullptr;
    // The focus control is reached through its applet, so this test has to run while the removed
    // applet is still alive.
    if (m_pFocusControl && m_pFocusControl->m_pApplet == applet) m_pFocusControl = nullptr;
    for (auto& other : m_appletArray) {
        other->ForgetApplet(applet);
    }
    // Keeps a running EnumApplets from skipping an applet. With the position at 2 and index 0
    // removed, the applet that was at 2 is now at 1, and so is the position. Removing an applet at
    // or after the position needs no change.
    if (m_enumApltPos > index) --m_enumApltPos;
    return removed;
}

// Ignores case and returns the first match in page order, or null. The view keeps ownership of the
// result.
CKXAxApplet* CKXAxView::GetApplet(std::u16string_view name) {
    for (auto& applet : m_appletArray) {
        if (platform::EqualsNoCase(applet->GetName(), name)) return applet.get();
    }
    return nullptr;
}

// Unlike GetApplet, the variable name has to match exactly, case included.
CKXAxApplet* CKXAxView::FindAppletByVarName(std::u16string_view varName) {
    for (auto& applet : m_appletArray) {
        if (applet->GetVarName() == varName) return applet.get();
    }
    return nullptr;
}

// The position lives in the view, so there can be only one enumeration at a time, and a nested one
// would disturb it. With two applets, a call with first set and then two without give the first
// applet, the second, and null with false; further calls stay at the end until first is set again.
bool CKXAxView::EnumApplets(bool first, CKXAxApplet*& applet) {
    if (first) m_enumApltPos = 0;
    applet = m_enumApltPos < m_appletArray.size() ? m_appletArray[m_enumApltPos++].get() : nullptr;
    return applet != nullptr;
}

// A failure in one applet neither stops the others nor reaches the caller: the result is true in
// every case.
bool CKXAxView::RenderApplets() {
    for (auto& applet : m_appletArray)
        (void)applet->RenderControls();
    return true;
}

void CKXAxView::GetAppletNames(CKXAtlStringArray& names) {
    names.RemoveAll();
    for (auto& applet : m_appletArray) {
        if (!applet->GetName().empty()) names.Add(applet->GetName());
    }
}

void CKXAxView::RefreshApplets() {
    // The index is checked against the current size on each turn, so the loop stays within bounds
    // if a refresh adds or removes applets. Iterators could be invalidated by such a change.
    for (size_t i = 0; i < m_appletArray.size(); ++i)
        m_appletArray[i]->RefreshIfDirty();
}

// ----- Activation -----

bool CKXAxView::SetActiveApplet(IAxApplet* target, bool popup) {
    auto* applet = static_cast<CKXAxApplet*>(target);
    // Activating the applet that is already active only clears the errors; the applet is not
    // notified again. This also covers null when no applet is active.
    if (applet == m_pActiveApplet) {
        ClearErrors();
        return true;
    }
    if (CKXAxApplet* active = m_pActiveApplet) {
        // The current applet may refuse to be deactivated. Its errors are then copied to the view
        // and it stays active, so callers must not assume the switch happened.
        if (!active->SetAppletActive(false, applet, popup)) {
            CopyErrors(active);
            return false;
        }
        // Only a popup remembers the applet it was opened over, which ClearPopup returns to. An
        // ordinary switch forgets it, so that a later ClearPopup does not jump back to an outdated
        // applet.
        m_pPrevActiveApplet = popup ? active : nullptr;
    }
    // Set before the applet is notified, so code that runs inside SetAppletActive already finds
    // the new applet as the active one.
    m_pActiveApplet = applet;
    if (applet && !applet->SetAppletActive(true, applet, popup)) {
        CopyErrors(applet);
        return false;
    }
    (void)GetAxApp().UpdateToolbars();
    ClearErrors();
    return true;
}

// An unknown name becomes a null target. That is not treated as an error: it asks the current
// applet to deactivate and leaves the view with no active applet.
bool CKXAxView::SetActiveAppletByName(std::u16string_view name, bool popup) {
    return SetActiveApplet(GetApplet(name), popup);
}

void CKXAxView::ClearPopup() {
    CKXAxApp& app = GetAxApp();
    // The parents are collected before a popup is closed, so closing one cannot upset a walk over
    // the applet array. The popup is read again in the second loop, since closing an earlier one
    // may already have cleared it.
    std::vector<CKXAxApplet*> parents;
    for (auto& applet : m_appletArray) {
        if (applet->GetPopupApplet()) parents.push_back(applet.get());
    }
    for (CKXAxApplet* parent : parents) {
        CKXAxApplet* popup = parent->GetPopupApplet();
        if (popup && !app.IsClosedPopupApplet(popup)) parent->ClosePopupApplet();
    }

    // A local copy is needed because the member is cleared below as soon as the active applet lets
    // go, while this applet has yet to be activated.
    CKXAxApplet* previous = m_pPrevActiveApplet;
    if (!previous || !previous->GetDocument()) return;
    if (previous == m_pActiveApplet) {
        ClearErrors();
    } else {
        bool released = true;
        if (CKXAxApplet* active = m_pActiveApplet) {
            released = active->SetAppletActive(false, previous, false);
            if (released) {
                m_pPrevActiveApplet = nullptr;
            } else {
                CopyErrors(active);
            }
        }
        if (released) {
            m_pActiveApplet = previous;
            if (!previous->SetAppletActive(true, previous, false)) {
                CopyErrors(previous);
            } else {
                (void)app.UpdateToolbars();
                ClearErrors();
            }
        }
    }
    if (m_pPrevActiveApplet) {
        m_pPrevActiveApplet->SetFocusDefaultControl(true);
        m_pPrevActiveApplet->FocusModeButton(false);
    }
}

bool CKXAxView::NavigateApplets(bool previous) {
    // An active applet with a parent holds the navigation: nothing moves, and the call still
    // counts as successful.
    if (m_pActiveApplet && m_pActiveApplet->GetParentApplet()) return true;
    if (m_appletArray.empty()) {
        SetStatus(u"ViewErrNoApplets", u"");
        return false;
    }
    CKXAxApplet* first = m_appletArray.front().get();
    if (!m_pActiveApplet) return SetActiveApplet(first, false);

    const size_t active = IndexOf(m_pActiveApplet);
    const size_t count = m_appletArray.size();
    // The order wraps around at both ends. With three applets, going forward from index 2 leads to
    // 0 and going back from 0 leads to 2. Without an active applet the lines above choose the
    // first one, whatever the direction.
    const size_t targetIndex =
        previous ? (active == 0 ? count - 1 : active - 1) : (active + 1 >= count ? 0 : active + 1);
    CKXAxApplet* target = m_appletArray[targetIndex].get();
    if (target == m_pActiveApplet) return true;
    if (!SetActiveApplet(target, false)) return false;

    platform::ComPtr<IHTMLElement> region;
    // Scrolling the applet's region into view is optional: if the region is missing, the focus
    // still moves.
    if (target->GetDocument() &&
        target->GetElementById(u"k_" + target->GetVarName() + u"_div", region.Receive()) && region)
        (void)platform::InvokeByName(region.Get(), u"scrollIntoView", {});
    target->SetFocusDefaultControl(true);
    target->FocusModeButton(true);
    return true;
}

// ----- Loading and unloading -----

void CKXAxView::OnLoad(IHTMLWindow2* window, std::u16string_view frameMap) {
    // A stale document from an earlier load is dropped first, so if the new one cannot be read the
    // view counts as having no page and UnloadView does nothing.
    m_spDoc.Reset();
    if (!window || FAILED(window->get_document(m_spDoc.Receive())) || !m_spDoc) {
        m_spDoc.Reset();
        KX_ASSERT_FAILED_MSG(u"Failed to get the document of the view's window.");
        return;
    }
    // Documents are handed out in a pass of their own, before the first applet is initialised. If
    // a frame is missing, loading stops here: no applet is initialised or activated, and m_bInit
    // is not set.
    if (!BindAppletDocuments(window, frameMap)) return;

    CKXAxApp& app = GetAxApp();
    if (IAxNavCtrlMgr* navCtrlMgr = app.GetNavCtrlMgr()) navCtrlMgr->SetViewLayoutLoaded(m_spDoc.Get());
    for (size_t i = 0; i < m_appletArray.size(); ++i)
        (void)m_appletArray[i]->BindAndInit();
    m_spThreadBarSpan.Reset();
    (void)app.GetThreadbarSpan(m_spThreadBarSpan.Receive());
    m_bInit = true;
    TimeGotoView(u"Objects Initialized");

    if (m_spThreadBarSpan) (void)m_spThreadBarSpan->put_innerHTML(BSTR(m_threadBarHTML));
    platform::ComPtr<IKXThreadBar> threadBar;
    if (app.GetThreadbar(threadBar.Receive()) && threadBar) {
        (void)threadBar->RemoveThreadbarLinks();
        (void)threadBar->UpdateThreadBar();
    }

    ActivateOnLoad();
    TimeGotoView(u"Finished Populate");
    // Populating the applets and running their OnLoad handlers may have unloaded the view in the
    // meantime, and ApplyScrollParams uses the document without checking it.
    if (m_spDoc) ApplyScrollParams();
    if (IAxLayoutHandler* layoutHandler = app.GetLayoutHandler())
        layoutHandler->SetLayoutCacheable(AxLayoutTypeViewE, m_name, nullptr, m_bLayoutCacheable);
    // The command runs at most once per object info. It is cleared even if no command manager is
    // available, so loading the page again does not repeat it.
    if (!m_invokeCommand.empty()) {
        platform::ComPtr<IKXCommandManager> commandManager;
        if (SUCCEEDED(app.GetCommandMgr(commandManager.Receive())) && commandManager) {
            VARIANT_BOOL done = VARIANT_FALSE;
            (void)commandManager->InvokeCommand(BSTR(m_invokeCommand), &done);
        }
        m_invokeCommand.clear();
    }
}

// The frame map is an encoded property set from applet variable name to frame name. With no map,
// or no entry for an applet, the applet gets the view's own document. A false result can come
// halfway through, in which case the applets before the failing one keep the documents they were
// given.
bool CKXAxView::BindAppletDocuments(IHTMLWindow2* window, std::u16string_view frameMap) {
    CKXAxPropertySet frames;
    const bool haveMap = !frameMap.empty();
    if (haveMap && !frames.DecodeFromString(frameMap)) return false;
    for (auto& applet : m_appletArray) {
        std::u16string frameName;
        if (!haveMap || !frames.GetProperty(applet->GetVarName(), frameName)) {
            applet->AttachDocument(m_spDoc.Get());
            continue;
        }
        // An empty frame name leaves the applet unbound.
        if (frameName.empty()) continue;
        platform::ComPtr<IHTMLWindow2> frame;
        if (!CKXAxUtil::GetFrameByName(window, frameName, frame.Receive()) || !frame) {
            KX_ASSERT_FAILED_MSG(u"Failed to retrieve child frame!");
            return false;
        }
        platform::ComPtr<IHTMLDocument2> document;
        if (FAILED(frame->get_document(document.Receive())) || !document) {
            KX_ASSERT_FAILED_MSG(u"Failed to retrieve doc of child frame!");
            return false;
        }
        applet->AttachDocument(document.Get());
    }
    return true;
}

void CKXAxView::ActivateOnLoad() {
    if (m_pActiveAppletOnLoad) m_pActiveAppletOnLoad->UpdateHighlight(true, true);
    for (size_t i = 0; i < m_appletArray.size(); ++i) {
        CKXAxApplet& applet = *m_appletArray[i];
        // An applet whose UI is not ready is neither populated nor has its OnLoad handler called.
        // For the others the handler comes after populating, so it finds the applet already
        // filled.
        if (!applet.IsUIReady()) continue;
        (void)applet.PopulateApplet();
        platform::ComPtr<IDispatch> shadow;
        if (SUCCEEDED(applet.GetShadow(shadow.Receive())) && shadow)
            (void)AskShadow(shadow.Get(), u"OnLoad", {}, ShadowFault::Refuse);
    }
    // Read only after the loop, because an applet or its handler may have removed the on-load
    // applet, and RemoveApplet then nulls this member.
    CKXAxApplet* onLoad = m_pActiveAppletOnLoad;
    if (!onLoad) return;
    // A pending focus control replaces the default activation below. It is taken out of the member
    // before OnFocus runs, so it is used only once, even if OnFocus comes back into the view.
    if (CKXAxControl* focus = std::exchange(m_pFocusControl, nullptr)) {
        (void)focus->OnFocus();
    } else {
        // Set directly and not through SetActiveApplet, which would return early if this applet
        // were already recorded as active and so never notify it on the new page.
        m_pActiveApplet = onLoad;
        (void)onLoad->SetAppletActive(true, onLoad, false);
        onLoad->SetFocusDefaultControl(true);
        onLoad->FocusModeButton(false);
    }
    (void)GetAxApp().UpdateToolbars();
    m_pActiveAppletOnLoad = nullptr;
}

// Without a document this does nothing, so the destructor can call it even after an earlier
// unload. Only a cacheable view treats the two cases differently: a discarded page is withdrawn
// from the cache, a kept one gets the current control values written into it. Both need the
// document, so they come before the applets are detached.
void CKXAxView::UnloadView(bool discarded) {
    if (!m_spDoc) return;
    CKXAxApp& app = GetAxApp();
    if (IAxNavCtrlMgr* navCtrlMgr = app.GetNavCtrlMgr()) navCtrlMgr->SetViewLayoutUnloaded();
    if (m_bLayoutCacheable) {
        if (discarded) {
            if (IAxLayoutHandler* layoutHandler = app.GetLayoutHandler())
                layoutHandler->SetLayoutCacheable(AxLayoutTypeViewE, m_name, nullptr, false);
        } else {
            // The page stays in its cache frame: it keeps the values the controls show now.
            (void)RenderApplets();
        }
    }
    m_spDoc.Reset();
    for (auto& applet : m_appletArray) {
        applet->DetachDocument();
    }
}

// Passes a stage mark to the timer for measuring only. It does nothing unless performance hooks
// are on and a timer exists, and a failure is ignored.
void CKXAxView::TimeGotoView(std::u16string_view stage) {
    CKXAxApp& app = GetAxApp();
    IAxTimer* timer = app.GetTimer();
    if (!app.IsPerfHooksEnabled() || !timer) return;
    int16_t result = 0;
    (void)timer->TimeGotoView(BSTR(m_name), BSTR(stage), &result);
}

// ----- Scroll anchoring -----

void CKXAxView::SaveScrollParams(std::vector<int32_t>& offsets, CKXAtlStringArray& names) {
    // A page without frames yields one offset and no name; a page with frames yields an offset and
    // a name for each frame that could be read. Both lists are emptied first, so after an early
    // failure the caller gets empty lists and not old values.
    offsets.clear();
    names.RemoveAll();
    if (!m_spDoc) return;
    platform::ComPtr<IHTMLFramesCollection2> frames;
    if (FAILED(m_spDoc->get_frames(frames.Receive())) || !frames) {
        KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get spframes");
        return;
    }
    int32_t count = 0;
    if (FAILED(frames->get_length(&count))) {
        KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get number of frames");
        return;
    }
    if (count == 0) {
        int32_t top = 0;
        platform::ComPtr<IHTMLElement2> body = ScrollingBody(m_spDoc.Get());
        if (!body || FAILED(body->get_scrollTop(&top))) {
            KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get offset for docBody, singleframe");
            return;
        }
        offsets.push_back(top);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        VARIANT item;
        if (FAILED(frames->item(VARIANT(i), &item))) {
            KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get ith frame");
            continue;
        }
        if (!item.pdispVal()) {
            KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get spDispatch for ith frame");
            continue;
        }
        platform::ComPtr<IHTMLWindow2> frame;
        if (FAILED(platform::ComPtr<IDispatch>(item.pdispVal()).As(&frame)) || !frame) {
            KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get spWin for element");
            continue;
        }
        platform::ComPtr<IHTMLDocument2> document;
        if (FAILED(frame->get_document(document.Receive())) || !document) {
            KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get spDoc for window");
            continue;
        }
        int32_t top = 0;
        platform::ComPtr<IHTMLElement2> body = ScrollingBody(document.Get());
        if (!body || FAILED(body->get_scrollTop(&top))) {
            KX_ASSERT_FAILED_MSG(u"AxView::SaveScrollParams could not get scrollTop for docbody");
            continue;
        }
        BSTR name;
        (void)frame->get_name(&name);
        // Offset and name are added together, and only once everything else about the frame has
        // succeeded. A skipped frame therefore leaves no half entry, and position i in both lists
        // means the same frame, as ScrollFrames requires.
        offsets.push_back(top);
        names.Add(name.Text());
    }
}

void CKXAxView::ApplyScrollParams() {
    // Without offsets there is nothing to restore, and the application's saved parameters are left
    // alone.
    if (m_scrollOffsets.empty()) return;
    platform::ComPtr<IHTMLFramesCollection2> frames;
    int32_t frameCount = 0;
    if (FAILED(m_spDoc->get_frames(frames.Receive())) || !frames) {
        KX_ASSERT_FAILED_MSG(u"View anchoring: applyScrollParams failed to get spFrames");
    } else if (FAILED(frames->get_length(&frameCount))) {
        KX_ASSERT_FAILED_MSG(u"View anchoring: applyScrollParams failed to get number of frames");
    } else if (frameCount == 0) {
        ScrollSingleDocument(frames.Get());
    } else {
        ScrollFrames(frames.Get(), frameCount);
    }
    // The parameters serve for one attempt, successful or not. Clearing the application's copy too
    // keeps an old position from being applied to a later page.
    m_scrollOffsets.clear();
    m_scrollFrames.RemoveAll();
    m_scrollAnchorId.clear();
    GetAxApp().ClearSavedScrollParams();
}

void CKXAxView::ScrollSingleDocument(IHTMLFramesCollection2* /*frames*/) {
    // The list cannot be empty here, because ApplyScrollParams has already returned in that case.
    const int32_t firstOffset = m_scrollOffsets.front();
    platform::ComPtr<IHTMLElement2> body = ScrollingBody(m_spDoc.Get());
    // Without an anchor the offset is the scroll position itself, and a right-to-left application
    // skips even that. With an anchor it is the distance the element should have from the top of
    // the window.
    if (m_scrollAnchorId.empty()) {
        if (GetAxApp().IsRTL()) return;
        if (!body) {
            KX_ASSERT_FAILED_MSG(u"View anchoring: applyscrollparams() failed to get parent window");
            return;
        }
        (void)body->put_scrollTop(firstOffset);
        return;
    }
    platform::ComPtr<IHTMLElement> anchor;
    if (!FindElementInFrames(m_spDoc.Get(), m_scrollAnchorId, anchor.Receive()) || !anchor) return;
    platform::ComPtr<IHTMLElement> bodyElement;
    BSTR bodyTag;
    // The body's tag name marks where the walk below stops, so the body's own offset is not
    // counted. The walk also ends when an element has no parent.
    if (FAILED(m_spDoc->get_body(bodyElement.Receive())) || !bodyElement ||
        FAILED(bodyElement->get_tagName(&bodyTag))) {
        KX_ASSERT_FAILED_MSG(u"AxView::ApplyScrollParams could not get body tag");
        return;
    }
    // The element's top in the document: its offset and those of the elements around it, up to the body.
    int32_t top = 0;
    for (platform::ComPtr<IHTMLElement> element = anchor; element;) {
        BSTR tag;
        (void)element->get_tagName(&tag);
        if (tag.Text() == bodyTag.Text()) break;
        int32_t offset = 0;
        (void)element->get_offsetTop(&offset);
        top += offset;
        platform::ComPtr<IHTMLElement> parent;
        if (FAILED(element->get_parentElement(parent.Receive()))) {
            KX_ASSERT_FAILED_MSG(u"AxView::ApplyScrollParams could not get offsetParent for element");
            return;
        }
        element = parent;
    }
    // An anchor at 400 with a saved offset of 150, on a page not yet scrolled, scrolls to 250 and
    // so appears 150 below the window's top. With an offset of 500 the page would have to scroll
    // above its beginning, so it stays where it is.
    if (firstOffset >= top) return;
    if (!body) {
        KX_ASSERT_FAILED_MSG(u"AxView::ApplyScrollParams could not get spWin for saved element");
        return;
    }
    int32_t current = 0;
    (void)body->get_scrollTop(&current);
    (void)body->put_scrollTop(current + top - firstOffset);
}

void CKXAxView::ScrollFrames(IHTMLFramesCollection2* frames, int32_t frameCount) {
    // The page's frames, the offsets and the names must agree in number, or nothing is scrolled.
    // If three frames exist but only two could be read when saving, the restore is given up as a
    // whole.
    if (static_cast<size_t>(frameCount) != m_scrollOffsets.size() ||
        m_scrollOffsets.size() != m_scrollFrames.GetCount()) {
        KX_ASSERT_FAILED_MSG(u"AxView::ApplyScrollParams() has unequal scrollparams");
        return;
    }
    // Anchoring to an element is supported only for a page without frames; here an anchor id means
    // the frames are left alone.
    if (!m_scrollAnchorId.empty()) return;
    for (size_t i = 0; i < m_scrollFrames.GetCount(); ++i) {
        VARIANT item;
        platform::ComPtr<IHTMLWindow2> frame;
        platform::ComPtr<IHTMLDocument2> document;
        // Frames are looked up by name, not by position, so a different frame order does no harm.
        // One that cannot be found is skipped and the others are still scrolled.
        if (FAILED(frames->item(VARIANT(BSTR(m_scrollFrames[i])), &item)) || !item.pdispVal() ||
            FAILED(platform::ComPtr<IDispatch>(item.pdispVal()).As(&frame)) || !frame ||
            FAILED(frame->get_document(document.Receive())) || !document) {
            continue;
        }
        if (platform::ComPtr<IHTMLElement2> body = ScrollingBody(document.Get()))
            (void)body->put_scrollTop(m_scrollOffsets[i]);
    }
}

// ----- State dump -----

void CKXAxView::DumpState(CKXAxPropertySet& dump) {
    // Returns the entry it has just added, which lets the applet list below serve as the parent of
    // the applets' own entries.
    const auto add = [&](std::u16string_view type, std::u16string_view member, std::u16string_view value) {
        return CKXAxUtil::AddStateDumpMember(dump, type, member, value);
    };
    // A pointer member is dumped as the name of its object, so a null pointer and an object
    // without a name look the same in the dump.
    const auto name = [](const CKXAxObjectBase* object) {
        return object ? object->GetName() : std::u16string();
    };
    add(u"CAtlString", u"m_name", m_name);
    add(u"CKXAxBusObj", u"m_pBusObj", name(m_pBusObj));
    add(u"CKXAxControl", u"m_pFocusControl", name(m_pFocusControl));
    CKXAxPropertySet* applets = add(u"CAtlArray<CKXAxApplet*>", u"m_appletArray", u"");
    for (auto& applet : m_appletArray) {
        if (!applet) {
            KX_ASSERT_FAILED_MSG(u"Null applet in CKXAxView::DumpState.");
            continue;
        }
        (void)applet->DumpState(
            *CKXAxUtil::AddStateDumpMember(*applets, u"CKXAxApplet", applet->GetName(), u""));
    }
    add(u"CKXAxApplet", u"m_pActiveAppletOnLoad", name(m_pActiveAppletOnLoad));
    add(u"CKXAxApplet", u"m_pActiveApplet", name(m_pActiveApplet));
    add(u"CAtlString", u"m_title", m_title);
    add(u"CAtlString", u"m_pageURL", m_pageURL);
    add(u"bool", u"m_bIsMainView", TrueOrFalse(m_bIsMainView));
    add(u"bool", u"m_bLayoutCacheable", TrueOrFalse(m_bLayoutCacheable));
    add(u"size_t", u"m_enumApltPos", platform::ToU16(static_cast<int64_t>(m_enumApltPos)));
    add(u"bool", u"m_bHasUnloaded", TrueOrFalse(m_bHasUnloaded));
    add(u"long", u"m_cacheId", platform::ToU16(m_cacheId));
    add(u"bool", u"m_bCached", TrueOrFalse(m_bCached));
    add(u"bool", u"m_bInit", TrueOrFalse(m_bInit));
    // COM pointers have no name to show, so the dump only records whether they are set.
    add(u"IHTMLDocument2", u"m_spDoc", TrueOrFalse(static_cast<bool>(m_spDoc)));
    add(u"IHTMLElement", u"m_spThreadBarSpan", TrueOrFalse(static_cast<bool>(m_spThreadBarSpan)));
    add(u"CAtlString", u"m_threadBarHTML", m_threadBarHTML);
}

// ----- Registration -----

namespace views {

// The text alignment setting is loaded here, once per registration and before a view can come from
// this factory. The factory function captures nothing, so it depends on no object's lifetime; each
// call makes a new view that belongs to the caller.
void RegisterClientFactory(ComposedClientFactory& factory) {
    LoadTextAlignmentSetting();
    factory.createView = [](CKXAxApp& app) -> std::unique_ptr<IAxView> {
        return std::make_unique<CKXAxView>(app);
    };
}

}  // namespace views
