/*
 * Keeps the logical side of the page's navigation and ties it to the native controls that a loaded
 * page holds. Object info of type "nci" is sorted by child type: it goes to a logical control, to
 * the predefined-query object, or into a cache until the view layout shows which controls exist. A
 * layout load then binds the logical controls, and a native control gets its settings first and
 * the queued info after them. Clicks come back through a COM callback, become URL arguments and go
 * to the application. Released view controls are retired first and destroyed at the next release
 * or with the manager.
 */
#include "commands/axnavctrlmgr.h"

#include <array>

#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/base/text.h"
#include "platform/page/html_dom.h"

namespace {

// One row per control type, read by index. Types start at 1, so row 0 only fills the index that no
// valid type uses. The html id finds the page element, the style class selects the styles, and the
// automation name is what GetChild and GetChildNames use.
struct NavCtrlKind {
    std::u16string_view htmlId;
    std::u16string_view styleClass;
    std::u16string_view automationName;
};

// Indexed by control type.
constexpr std::array<NavCtrlKind, 5> kKinds{{
    {u"", u".clsNavControl", u""},
    {u"k_sctrl", u".clsScreenBar", u"Screen"},
    {u"k_vis", u".clsVisibilityPicker", u"AggregateViews"},
    {u"k_vctrl", u".clsDetailCategory", u"DetailCategory"},
    {u"k_svctrl", u".clsSubDetailView", u"View"},
}};

// Each key serves twice: it is looked up under the control's style class, and it names the
// property in the style set sent to the native control. The array size has to follow the list,
// since a size that is too large would leave empty keys at the end.
constexpr std::array<std::u16string_view, 16> kStyleKeys{
    u"NC-TAB-BACKGROUND-COLOR",
    u"NC-TAB-BACKGROUND-COLOR-SELECTED",
    u"NC-TAB-BACKGROUND-COLOR-MOUSE",
    u"NC-TAB-BORDER-PEN-COLOR",
    u"NC-TAB-FONT-MOUSEOVER-COLOR",
    u"NC-TAB-FONT-FAMILY",
    u"NC-TAB-FONT-SIZE",
    u"NC-TAB-FONT-COLOR",
    u"NC-TAB-FONT-COLOR-SELECTED",
    u"NC-LINK-FONT-FAMILY",
    u"NC-LINK-FONT-SIZE",
    u"NC-LINK-FONT-COLOR",
    u"NC-LINK-FONT-COLOR-SELECTED",
    u"NC-TAB-FRAME-BACKGROUND-COLOR",
    u"NC-LINK-FRAME-BACKGROUND-COLOR",
    u"NC-LINK-SEPERATOR-PEN-COLOR",
};

constexpr int kLayoutScreenBar = 5;  // AxLayoutTypeScreenBarE
constexpr int kLayoutPDQ = 6;        // AxLayoutTypePDQE

bool HasElement(IHTMLDocument2* document, std::u16string_view id) {
    platform::ComPtr<IHTMLElement> element;
    return FindElementInFrames(document, id, element.Receive()) && element;
}

}  // namespace

// ----- CKXAxNavCtrl -----

CKXAxNavCtrl::CKXAxNavCtrl(IAxNavCtrlApp& app, int controlType)
    : CKXAxObjectBase(app.GetObjectHost()), m_app(app), m_styleSet(u"si") {
    // The check comes before any use of kKinds, so a type such as 5 does not index past its last
    // row, 4. A rejected object keeps type 0 and has neither id nor name.
    if (controlType < NavCtrlScreen || controlType > NavCtrlSubView) {
        KX_ASSERT_FAILED_MSG(u"Invalid Control type in constructor.");
        return;
    }
    m_controlType = controlType;
    m_htmlId = std::u16string(kKinds[static_cast<size_t>(controlType)].htmlId);
    m_name = std::u16string(kKinds[static_cast<size_t>(controlType)].automationName);
}

CKXAxNavCtrl::~CKXAxNavCtrl() {
    // The native control is reference counted and can outlive this object, so the callback is
    // taken away before the object that answers it is gone.
    if (m_spUIControl) (void)m_spUIControl->ClearCallbackInterface();
}

HRESULT CKXAxNavCtrl::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoNavCtrl, face);
}

bool CKXAxNavCtrl::AttachUIControl(IHTMLDocument2* document) {
    platform::ComPtr<IHTMLElement> element;
    if (!FindElementInFrames(document, m_htmlId, element.Receive()) || !element) return false;
    const platform::ComPtr<IKXNavCtrl> navCtrl = GetHostedControl<IKXNavCtrl>(element.Get());
    if (!navCtrl) return false;
    m_spUIControl = navCtrl;

    // The native control reports through a COM interface, so this object's own COM face is asked
    // for IKXControlUI. Without that interface no event could reach OnControlEvent, and the attach
    // counts as failed.
    platform::ComPtr<IKXCoObjectInternal> face;
    if (FAILED(GetCOMObject(face.Receive())) || !face) return false;
    platform::ComPtr<IKXControlUI> callback;
    if (FAILED(face.As(&callback))) return false;
    return SUCCEEDED(m_spUIControl->SetCallbackInterface(callback.Get()));
}

void CKXAxNavCtrl::ReadStyle() {
    // The styles are read once in the object's life. The flag is set before the lookups and
    // DetachUIControl leaves it alone, so a control bound to a second page does not read them
    // again, even if the first reading found nothing.
    if (m_bStyleRead) return;
    m_bStyleRead = true;
    m_styleSet.Reset();
    m_styleSet.SetType(u"si");
    const std::u16string styleClass(kKinds[static_cast<size_t>(m_controlType)].styleClass);
    for (std::u16string_view key : kStyleKeys) {
        std::u16string value;
        // The lookup path is the class followed by the key, for example ".clsScreenBar" and then
        // "NC-TAB-FONT-SIZE". A key that is missing or has no value is left out of the set instead
        // of being sent empty.
        if (CKXAxUIProperty::GetStyleProperty(CKXAtlStringArray{styleClass, std::u16string(key)}, value) &&
            !value.empty()) {
            m_styleSet.SetProperty(key, value);
        }
    }
}

void CKXAxNavCtrl::Initialize(IHTMLDocument2* document) {
    // One call is allowed per binding. DetachUIControl clears the flag, and only after that may
    // the control be initialised for another document.
    if (m_bInitialized) {
        KX_ASSERT_FAILED_MSG(u"Logical NavCtrl initialized twice.");
        return;
    }
    // DetachUIControl kept the previous layout's native control alive; that reference is given up
    // here, when the next binding starts.
    m_spPrevUIControl.Reset();
    if (!AttachUIControl(document)) {
        // A control the page does not hold stays quiet: its info is neither sent nor kept for it.
        m_bInitialized = true;
        return;
    }
    ReadStyle();

    // The settings travel as one set of type "i", with the styles as its child. They have to reach
    // the native control before any object info does, which is why the queue is emptied further
    // down.
    CKXAxPropertySet init(u"i");
    init.AddChild(m_styleSet);
    if (m_app.HasAutomationObject()) init.SetProperty(u"a", u"");
    init.SetProperty(u"hid", m_htmlId);
    init.SetProperty(u"tab_icon", m_app.TabIconsOn() ? u"1" : u"0");
    platform::ComPtr<IKXPropertySet> initSet;
    if (SUCCEEDED(CKXCoPropertySet::MoveDataIntoNewCOM(init, initSet.Receive())))
        (void)m_spUIControl->Initialize(initSet.Get());
    m_bInitialized = true;

    std::vector<std::unique_ptr<CKXAxPropertySet>> pending;
    // The queue is swapped out before anything is sent. If a call into the native control leads
    // back to ProcessObjectInfo, the new set lands in a fresh vector and does not disturb the
    // loop. The sets go out in arrival order, and one that cannot be converted is skipped without
    // stopping the rest.
    pending.swap(m_pendingInfo);
    for (auto& info : pending) {
        platform::ComPtr<IKXPropertySet> set;
        if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(*info, set.Receive()))) {
            KX_ASSERT_FAILED_MSG(
                u"Error when preparing property set for queued object info in logical nav control.");
            continue;
        }
        (void)m_spUIControl->ProcessObjectInfo(set.Get());
    }
}

// Only a screen control that is already initialised passes info straight on. The other kinds queue
// it even after their initialisation, so what they get later waits for the next Initialize; the
// manager therefore hands them their info first and initialises them afterwards.
void CKXAxNavCtrl::ProcessObjectInfo(CKXAxPropertySet& info) {
    if (m_controlType == NavCtrlScreen && m_bInitialized) {
        // Initialised without a native control means that the page holds no screen bar, so the
        // info is dropped instead of being queued for a binding that has already been tried.
        if (!m_spUIControl) return;
        platform::ComPtr<IKXPropertySet> set;
        if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(info, set.Receive()))) {
            KX_ASSERT_FAILED_MSG(
                u"Error when moving data into propSet in logical nav control ProcessObjectInfo.");
            return;
        }
        if (FAILED(m_spUIControl->ProcessObjectInfo(set.Get())))
            KX_ASSERT_FAILED_MSG(u"Error when sending Object Info to UI navigation control.");
        return;
    }
    auto queued = std::make_unique<CKXAxPropertySet>();
    // The content is moved out of the caller's set, not copied, so the caller must not expect to
    // find anything in it afterwards.
    queued->MoveData(info);
    m_pendingInfo.push_back(std::move(queued));
}

void CKXAxNavCtrl::DetachUIControl() {
    // The reference moves to m_spPrevUIControl before it is cleared, so this object does not drop
    // the native control while its layout is being unloaded.
    m_spPrevUIControl = m_spUIControl;
    m_spUIControl.Reset();
    m_bInitialized = false;
}

// Focusing a control that has no native counterpart counts as success and does nothing.
HRESULT CKXAxNavCtrl::SetFocus() { return m_spUIControl ? m_spUIControl->SetFocus() : S_OK; }

HRESULT CKXAxNavCtrl::GetAutomationObject(IKXAutomation** automation) {
    if (!automation) return E_POINTER;
    *automation = nullptr;
    if (!m_spUIControl) return E_FAIL;
    // QueryInterface adds a reference for the caller, who has to release it. The output was set to
    // null above, so the failure paths leave no stale pointer behind.
    return m_spUIControl->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(automation));
}

void CKXAxNavCtrl::AppendScrollParams(const CKXAxPropertySet& click, std::u16string& url) {
    std::u16string top;
    std::u16string id;
    // Scroll position and scroll id belong together: if either is missing, neither is added.
    if (!click.GetProperty(u"ZORScrollTop", top) || !click.GetProperty(u"ZORScrollId", id)) return;
    std::u16string encodedTop;
    CKXAxUtil::EncodeStringArray(CKXAtlStringArray{top}, encodedTop);
    url += u"&ZORScrollId=" + id + u"&ZORScrollTop=" + encodedTop;
}

void CKXAxNavCtrl::BuildItemClickURL(const CKXAxPropertySet& click, std::u16string& url,
                                     std::u16string& viewName) {
    // The view name is cleared before the type check, so an early return leaves it empty, and
    // OnClick treats an empty name as a refusal. The URL is appended to, not replaced.
    viewName.clear();
    if (click.GetType() != u"CI") {
        KX_ASSERT_FAILED_MSG(u"Invalid Property Set Type when processing item click info.");
        return;
    }
    CKXAxPropertySet standard;
    m_app.AddStandardRPCArgs(standard);
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position{};
    for (bool first = true; standard.GetNextProperty(first, name, value, position); first = false)
        url += u"&" + CKXAxUtil::URLEncode(name) + u"=" + CKXAxUtil::URLEncode(value);

    const std::u16string screen = click.GetPropertyOrEmpty(u"SN");
    const std::u16string view = click.GetPropertyOrEmpty(u"VN");
    auto appendGotoView = [&] {
        url += u"&ZORCmd=GotoView&ZORView=" + CKXAxUtil::URLEncode(view) +
               u"&ZORKeepContext=1&ZORNeedContext=false";
        viewName = view;
    };
    // A screen control prefers the screen name. With SN "S1" and VN "V1" it adds
    // "&ZORCmd=GotoPageTab&ZORScreen=S1" and reports V1 as the view. The other kinds ignore SN and
    // go to the view, adding the scroll position when the click has one.
    if (m_controlType == NavCtrlScreen && !screen.empty()) {
        url += u"&ZORCmd=GotoPageTab&ZORScreen=" + CKXAxUtil::URLEncode(screen);
        viewName = view;
    } else if (!view.empty()) {
        appendGotoView();
        if (m_controlType != NavCtrlScreen) AppendScrollParams(click, url);
    } else {
        KX_ASSERT_FAILED_MSG(u"Missing screen and view name when processing item click info.");
        // The standard arguments are already in the string, so it is emptied to leave no request
        // without a target.
        url.clear();
    }
}

bool CKXAxNavCtrl::OnClick(std::u16string_view text) {
    CKXAxPropertySet click;
    if (!click.DecodeFromString(text) || click.GetType() != u"CI") {
        KX_ASSERT_FAILED_MSG(u"Invalid property set type passed from UI navigation control.");
        return false;
    }
    std::u16string url;
    std::u16string viewName;
    BuildItemClickURL(click, url, viewName);
    if (viewName.empty()) {
        KX_ASSERT_FAILED_MSG(u"Missing view name when processing OnClick event for navigation control.");
        return false;
    }
    return m_app.GotoView(viewName, u"", url, 0);
}

HRESULT CKXAxNavCtrl::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t /*callbackId*/,
                                     VARIANT_BOOL* answer) {
    // The cast to an unsigned type turns a negative event into a huge index, so the single size
    // test below covers both ends of the name table.
    const size_t eventIndex = static_cast<size_t>(event);
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXAxNavCtrl::OnControlEvent Name[%s] Event[%s]", m_name,
             eventIndex < EventTypeNames.size() ? EventTypeNames[eventIndex] : std::u16string_view(u""));
    if (!answer) return E_POINTER;
    HRESULT hr = S_OK;
    bool yes = false;
    if (event == EVENT_ONFOCUS) {
        // Focus is always granted. The native control asks this on a mouse press and forgets the
        // press when the answer is no, so a refusal here would stop clicks.
        yes = true;
    } else if (event == EVENT_ONCLICK) {
        if (data.vt() == VT_BSTR) {
            yes = OnClick(data.bstrVal().Text());
        } else {
            hr = DISP_E_TYPEMISMATCH;
        }
    }
    *answer = yes ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

// ----- CKXAxNavCtrlMgr -----

CKXAxNavCtrlMgr::CKXAxNavCtrlMgr(IAxNavCtrlApp& app, PDQFactory createPDQ)
    : CKXAxObjectBase(app.GetObjectHost()), m_app(app), m_createPDQ(std::move(createPDQ)) {}

// The base class takes the host from the pointer before it is moved. m_pOwnedApp is declared
// before m_app and so is initialised first; swapping the two declarations would bind the reference
// through an empty pointer.
CKXAxNavCtrlMgr::CKXAxNavCtrlMgr(std::unique_ptr<IAxNavCtrlApp> app, PDQFactory createPDQ)
    : CKXAxObjectBase(app->GetObjectHost()),
      m_pOwnedApp(std::move(app)),
      m_app(*m_pOwnedApp),
      m_createPDQ(std::move(createPDQ)) {}

CKXAxNavCtrlMgr::~CKXAxNavCtrlMgr() {
    m_pScreenCtrl.reset();
    m_pPDQ.reset();
    // Retiring only moves the view controls into m_retired, so the second call is needed to
    // destroy them. All controls refer to m_app and have to go before an owned application link
    // does.
    RetireViewNavCtrls();
    DeleteRetiredNavCtrls();
}

HRESULT CKXAxNavCtrlMgr::CreateCOMObject(IKXCoObjectInternal** face) {
    if (face) *face = nullptr;
    return E_NOTIMPL;
}

CKXAxNavCtrl* CKXAxNavCtrlMgr::GetNavCtrl(int controlType) const {
    switch (controlType) {
        case NavCtrlScreen:
            return m_pScreenCtrl.get();
        case NavCtrlVisibility:
            return m_pVisibilityCtrl.get();
        case NavCtrlDetailCategory:
            return m_pDetailCtrl.get();
        case NavCtrlSubView:
            return m_pSubViewCtrl.get();
        default:
            return nullptr;
    }
}

// Replaces property values that are indexes into the string cache, so "12" becomes the cached
// string at index 12, and does the same for the children. "PI" sets and "SX" properties keep their
// values. It must run once per set, because a second pass would take the text for an index.
void CKXAxNavCtrlMgr::ExpandCachedStrings(CKXAxPropertySet& set) {
    if (set.GetType() == u"PI") return;
    std::vector<std::pair<std::u16string, std::u16string>> expanded;
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position{};
    for (bool first = true; set.GetNextProperty(first, name, value, position); first = false) {
        if (name != u"SX") expanded.emplace_back(name, m_app.LookupCachedString(value));
    }
    // The new values are written after the walk has ended, so the set is not changed while a
    // position in it is in use.
    for (const auto& [key, text] : expanded)
        set.SetProperty(key, text);
    for (int i = 0; i < set.GetChildCount(); ++i)
        ExpandCachedStrings(*set.GetChild(i));
}

void CKXAxNavCtrlMgr::ProcessObjectInfo(CKXAxPropertySet& info) {
    if (info.GetType() != u"nci") {
        KX_ASSERT_FAILED_MSG(u"Invalid property set type when processing logical NavCtrl object info.");
        return;
    }
    for (int i = 0; i < info.GetChildCount(); ++i) {
        CKXAxPropertySet& child = *info.GetChild(i);
        const std::u16string type = child.GetType();
        if (type == u"SI" || type == u"FTI" || type == u"AI") {
            if (!m_pScreenCtrl) m_pScreenCtrl = std::make_unique<CKXAxNavCtrl>(m_app, NavCtrlScreen);
            // "SI" values are passed on as they came; "FTI" and "AI" sets carry cache indexes and
            // are expanded first.
            if (type != u"SI") ExpandCachedStrings(child);
            m_pScreenCtrl->ProcessObjectInfo(child);
        } else if (type == u"PI") {
            if (!m_pPDQ && m_createPDQ) m_pPDQ = m_createPDQ();
            if (m_pPDQ) m_pPDQ->ProcessObjectInfo(child);
        } else if (type == u"VI") {
            // New visibility info replaces the whole control, along with its binding and anything
            // still queued in it.
            m_pVisibilityCtrl = std::make_unique<CKXAxNavCtrl>(m_app, NavCtrlVisibility);
            ExpandCachedStrings(child);
            m_pVisibilityCtrl->ProcessObjectInfo(child);
        } else if (type == u"DI" || type == u"SDI") {
            ExpandCachedStrings(child);
            const bool detail = type == u"DI";
            (detail ? m_pDetailCtrl : m_pSubViewCtrl).reset();
            // Whether the page has a detail control, a sub-view control or both is not known yet,
            // so the info is kept until SetViewLayoutLoadedHr can choose its receiver. A later set
            // of the same type replaces this one.
            auto cached = std::make_unique<CKXAxPropertySet>();
            cached->MoveData(child);
            (detail ? m_pDI : m_pSDI) = std::move(cached);
        }
    }
}

void CKXAxNavCtrlMgr::SetLayoutLoaded(int type, IHTMLWindow2* frame) { (void)SetLayoutLoadedHr(type, frame); }

HRESULT CKXAxNavCtrlMgr::SetLayoutLoadedHr(int type, IHTMLWindow2* frame) {
    if (!frame) {
        KX_ASSERT_FAILED_MSG(u"NULL frame object passed on SetLayoutLoaded for navigation control.");
        return E_POINTER;
    }
    platform::ComPtr<IHTMLDocument2> document;
    const HRESULT hr = frame->get_document(document.Receive());
    if (FAILED(hr) || !document) {
        KX_ASSERT_FAILED_MSG(u"Query for the IHTMLDocument2 failed in SetLayoutLoaded stage.");
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    if (type == kLayoutScreenBar) {
        if (m_pScreenCtrl) m_pScreenCtrl->Initialize(document.Get());
    } else if (type == kLayoutPDQ) {
        // The layout may load before any "PI" info has come, so the object is created here as well
        // as in ProcessObjectInfo, by whichever runs first.
        if (!m_pPDQ && m_createPDQ) m_pPDQ = m_createPDQ();
        if (m_pPDQ) m_pPDQ->BindControl(document.Get());
    } else {
        KX_ASSERT_FAILED_MSG(u"SetLayoutLoaded received an improper layout type.");
    }
    return S_OK;
}

void CKXAxNavCtrlMgr::SetLayoutUnloaded(int type) {
    if (type != kLayoutPDQ) {
        KX_ASSERT_FAILED_MSG(u"SetLayoutUnloaded received an improper layout type.");
        return;
    }
    if (m_pPDQ) m_pPDQ->SetLayoutUnloaded();
}

void CKXAxNavCtrlMgr::SetViewLayoutLoaded(IHTMLDocument2* document) { (void)SetViewLayoutLoadedHr(document); }

HRESULT CKXAxNavCtrlMgr::SetViewLayoutLoadedHr(IHTMLDocument2* document) {
    if (!document) return E_POINTER;
    if (m_pVisibilityCtrl) m_pVisibilityCtrl->Initialize(document);
    const bool hasDetail = HasElement(document, kKinds[NavCtrlDetailCategory].htmlId);
    const bool hasSubView = HasElement(document, kKinds[NavCtrlSubView].htmlId);
    if (hasDetail && !m_pDetailCtrl)
        m_pDetailCtrl = std::make_unique<CKXAxNavCtrl>(m_app, NavCtrlDetailCategory);
    if (hasSubView && !m_pSubViewCtrl) m_pSubViewCtrl = std::make_unique<CKXAxNavCtrl>(m_app, NavCtrlSubView);

    if (hasDetail && hasSubView) {
        // Info is queued before Initialize because that call empties the queue into the native
        // control. With both elements on the page, each control gets its own set; with the detail
        // element alone, that control gets "DI" first and "SDI" after it.
        if (m_pDI) m_pDetailCtrl->ProcessObjectInfo(*m_pDI);
        if (m_pSDI) m_pSubViewCtrl->ProcessObjectInfo(*m_pSDI);
        m_pDetailCtrl->Initialize(document);
        m_pSubViewCtrl->Initialize(document);
    } else if (hasDetail) {
        // A "Detail Category With View" control shows the sub-views as its links.
        if (m_pDI) m_pDetailCtrl->ProcessObjectInfo(*m_pDI);
        if (m_pSDI) m_pDetailCtrl->ProcessObjectInfo(*m_pSDI);
        m_pDetailCtrl->Initialize(document);
    } else if (hasSubView) {
        KX_ASSERT_FAILED_MSG(
            u"View is configured with sub detail view nav control but has                   no detail view "
            u"nav control.");
    }
    m_pDI.reset();
    m_pSDI.reset();
    return S_OK;
}

void CKXAxNavCtrlMgr::SetViewLayoutUnloaded() {
    // The logical controls stay and only let go of their native ones, so the same view can load
    // again. The screen control belongs to another layout and is not touched.
    for (CKXAxNavCtrl* control : {m_pDetailCtrl.get(), m_pSubViewCtrl.get(), m_pVisibilityCtrl.get()}) {
        if (control) control->DetachUIControl();
    }
}

void CKXAxNavCtrlMgr::ReleaseViewNavCtrls() { RetireViewNavCtrls(); }

void CKXAxNavCtrlMgr::RetireViewNavCtrls() {
    // The earlier batch is destroyed before the new one is stored; the other way round, the new
    // one would go too. The delay matters because a click runs inside one of these controls, and
    // if the resulting navigation leads here, that control must still exist when the call returns.
    DeleteRetiredNavCtrls();
    for (std::unique_ptr<CKXAxNavCtrl>* control : {&m_pDetailCtrl, &m_pSubViewCtrl, &m_pVisibilityCtrl}) {
        if (*control) m_retired.push_back(std::move(*control));
    }
    m_pDI.reset();
    m_pSDI.reset();
}

void CKXAxNavCtrlMgr::DeleteRetiredNavCtrls() { m_retired.clear(); }

void CKXAxNavCtrlMgr::FocusNavCtrl(int controlType) {
    if (CKXAxNavCtrl* control = GetNavCtrl(controlType)) (void)control->SetFocus();
}

HRESULT CKXAxNavCtrlMgr::GetChild(std::u16string_view name, IKXAutomation** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    // A known child that does not exist at the moment gives the same error as an unknown name.
    if (name == u"KarvPDQ") return m_pPDQ ? m_pPDQ->GetAutomationObject(child) : OLE_E_INVALIDRECT;
    for (int type = NavCtrlScreen; type <= NavCtrlSubView; ++type) {
        if (name != kKinds[static_cast<size_t>(type)].automationName) continue;
        CKXAxNavCtrl* control = GetNavCtrl(type);
        return control ? control->GetAutomationObject(child) : OLE_E_INVALIDRECT;
    }
    return OLE_E_INVALIDRECT;
}

void CKXAxNavCtrlMgr::GetChildNames(AUTO_OBJECTTYPE type, CKXAtlStringArray& names) {
    names.RemoveAll();
    if (type == OBJTYPE_NAVCONTROL) {
        for (int controlType : {NavCtrlScreen, NavCtrlVisibility, NavCtrlDetailCategory, NavCtrlSubView}) {
            // Only controls that exist now are listed, under the names that GetChild accepts.
            if (GetNavCtrl(controlType))
                names.Add(std::u16string(kKinds[static_cast<size_t>(controlType)].automationName));
        }
    } else if (type == OBJTYPE_CONTROL && m_pPDQ) {
        names.Add(u"KarvPDQ");
    }
}
