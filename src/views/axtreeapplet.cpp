/*
 * Shows the web engine's tree pages in a native tree control and turns the control's item events
 * into applet methods. Init drops the old control and registers the sink, then BindControls finds
 * the control and shows the page that the object info left in m_strUpdate. Later pages come as
 * "GetPage" notifications through the sink, and both routes end in ShowTreePage. In the other
 * direction, OnControlEvent makes this applet active in its view and invokes the method that
 * belongs to the event.
 */
#include "views/axtreeapplet.h"

#include <array>
#include <utility>

#include "app/axapp.h"
#include "app/axiconmap.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "views/axview.h"

namespace {

// The fixed node pictures: the control's picture index is the position in this list.
constexpr std::array<std::u16string_view, 15> kNodePictureKeys = {
    u"hcl", u"hop", u"hlf", u"hau", u"had", u"hbr", u"hcp", u"hce",
    u"hct", u"hel", u"hex", u"hee", u"het", u"hsp", u"hte",
};
// Pictures of named nodes follow the fixed ones.
constexpr int16_t kFirstNodePicture = 15;

struct ItemMethod {
    EVENTTYPE event;
    std::u16string_view method;
};
// Read in two directions: OnControlEvent looks up the method by event, and CanInvokeMethod
// searches the method names. A new item event needs an entry here to be accepted.
constexpr std::array<ItemMethod, 5> kItemMethods = {{
    {EVENT_COLLAPSEITEM, u"CollapseTreeItem"},
    {EVENT_EXPANDITEM, u"ExpandTreeItem"},
    {EVENT_NEXTITEM, u"NextTreeItem"},
    {EVENT_PREVIOUSITEM, u"PreviousTreeItem"},
    {EVENT_SELECTITEM, u"SelectTreeItem"},
}};

const char16_t* TrueFalse(bool value) { return value ? u"TRUE" : u"FALSE"; }

// Gives the application its permission to run a recorded GotoURL back however the event ends.
class URLToGoHold {
public:
    explicit URLToGoHold(CKXAxApp& app) : m_app(app) { m_app.DisableURLToGo(); }
    ~URLToGoHold() { m_app.EnableURLToGo(); }
    // A copy would enable the recorded navigation a second time when it is destroyed, so copying
    // is barred.
    URLToGoHold(const URLToGoHold&) = delete;
    URLToGoHold& operator=(const URLToGoHold&) = delete;

private:
    CKXAxApp& m_app;
};

}  // namespace

// ----- The sink -----

CKXAxTreeAppletNotify::CKXAxTreeAppletNotify(CKXAxTreeApplet* applet) : CKXAxAppletNotify(applet) {}

void CKXAxTreeAppletNotify::NotifyGeneric(const std::u16string& type, const CKXAtlStringArray& args) {
    // A notification that arrives while another is being handled is dropped, not queued, which
    // stops recursion through the applet.
    if (m_bInNotifyGeneric) return;
    m_bInNotifyGeneric = true;
    m_pApplet->NotifyGeneric(type, args);
    m_bInNotifyGeneric = false;
}

// ----- Life -----

CKXAxTreeApplet::CKXAxTreeApplet(CKXAxApp& app) : CKXAxApplet(app, kTreeApplet) {}

CKXAxTreeApplet::~CKXAxTreeApplet() {
    ReleaseTree();
    m_closeBitmapMap.Reset();
    m_openBitmapMap.Reset();
}

HRESULT CKXAxTreeApplet::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoTreeApplet, face);
}

// Takes the callback away before letting go of the control, so the control no longer calls into
// this applet. It can be called repeatedly, since the pointer is null afterwards; both Init and
// the destructor use it.
void CKXAxTreeApplet::ReleaseTree() {
    if (m_spTree) (void)m_spTree->ClearCallbackInterface();
    m_spTree.Reset();
}

// ----- Object info -----

void CKXAxTreeApplet::ProcessObjectInfo(CKXAxPropertySet& info) {
    CKXAxApplet::ProcessObjectInfo(info);
    std::u16string value;
    // An absent key leaves the earlier value in place. The "upd" page is only stored here, because
    // the control may not be bound yet.
    if (info.GetProperty(u"hbm", value)) m_hierBitmap = value;
    if (info.GetProperty(u"upd", value)) m_strUpdate = value;
}

void CKXAxTreeApplet::DoProcessObjectChildPropSet(CKXAxPropertySet& child) {
    const std::u16string type = child.GetType();
    // "tcb" fills the map for closed nodes and "tob" the one for open nodes, each from node name
    // to picture. Other types belong to the base applet.
    CKXAtlMapStringToString* map = type == u"tcb"   ? &m_closeBitmapMap
                                   : type == u"tob" ? &m_openBitmapMap
                                                    : nullptr;
    if (!map) {
        CKXAxApplet::DoProcessObjectChildPropSet(child);
        return;
    }
    std::u16string node;
    std::u16string picture;
    CKXAxPropertySet::Position position;
    for (bool first = true; child.GetNextProperty(first, node, picture, position); first = false)
        map->Set(node, picture);
}

// ----- Binding -----

bool CKXAxTreeApplet::Init() {
    // A re-initialised applet binds the control of its new page.
    ReleaseTree();
    // Registration happens once: on a later Init the sink already exists and the block is skipped.
    // A start row of -1 means none was set and registers row 0, while 20 registers row 20; the
    // stored row is then reset to -1 so it is used only once.
    if (!m_pNotifyObj && m_pBusComp) {
        const int32_t startRow = m_startBeginRow == -1 ? 0 : m_startBeginRow;
        m_startBeginRow = -1;
        m_pNotifyObj = std::make_unique<CKXAxTreeAppletNotify>(this);
        m_ntfyId = m_pBusComp->RegisterNotify(m_pNotifyObj.get(), startRow);
    }
    return CKXAxApplet::Init();
}

bool CKXAxTreeApplet::BindControls() {
    m_bHasTree = static_cast<bool>(m_spTree);
    // A control that is still held is kept; the page is searched only when there is none.
    if (!m_bHasTree) m_bHasTree = BindTreeControl();
    (void)CKXAxApplet::BindControls();
    // The stored page is used up here, so that a later bind does not bring old data back.
    if (!m_strUpdate.empty()) {
        (void)ShowTreePage(m_strUpdate);
        m_strUpdate.clear();
    }
    return true;
}

bool CKXAxTreeApplet::BindTreeControl() {
    // With an m_id of "5" the element is "k_5_axtreectrl"; ShowTreePage uses the same name with a
    // final "d" for the container around it.
    const std::u16string elementId = u"k_" + m_id + u"_axtreectrl";
    platform::ComPtr<IHTMLElement> element;
    if (!GetElementById(elementId, element.Receive()) || !element) return false;
    if (!element.As<IHTMLObjectElement>()) {
        KX_ASSERT_FAILED_MSG(u"The tree applet's element is no OBJECT element.");
        return false;
    }
    const platform::ComPtr<IKXTreeCtrl> tree = GetHostedControl<IKXTreeCtrl>(element.Get());
    if (!tree) {
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IKXTreeCtrl)");
        return false;
    }
    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXControlUI> callback;
    if (FAILED(GetCOMObject(face.Receive())) || !face || FAILED(face.As(&callback))) {
        KX_ASSERT_FAILED_MSG(u"The tree applet's face is no control callback.");
        return false;
    }
    // The member is set only once both the control and the callback are in hand, so the earlier
    // exits leave the applet unbound.
    m_spTree = tree;
    HRESULT result = m_spTree->SetCallbackInterface(callback.Get());

    if (GetAxApp().HasCAS()) {
        CKXAtlStringArray description;
        description.Add(elementId);
        std::u16string encoded;
        CKXAxUtil::EncodeStringArray(description, encoded);
        result = m_spTree->SetAutomationProperties(BSTR(encoded));
        platform::ComPtr<IKXAutomation> automation;
        if (FAILED(m_spTree.As(&automation)) ||
            FAILED(result = face->AddChild(OBJTYPE_TREECONTROL, BSTR(u"KarvTree"), m_spTree.Get())))
            return false;
    }
    return SUCCEEDED(result);
}

// ----- Tree pages -----

bool CKXAxTreeApplet::ShowTreePage(std::u16string_view data) {
    // True is also the answer when nothing was drawn, because no tree is bound or the page is not
    // ready.
    if (!m_bHasTree || !m_spTree || !IsUIReady()) return true;
    // The pictures go first, so that the control has them when the new page is put in.
    SetNodePictures();
    (void)m_spTree->UpdateTree(BSTR(data));

    platform::ComPtr<IHTMLElement> container;
    if (GetElementById(u"k_" + m_id + u"_axtreectrld", container.Receive()) && container) {
        int32_t width = 0;
        int32_t height = 0;
        platform::ComPtr<IHTMLStyle> style;
        // The size is asked for after the update, so that the container fits the new page. Refresh
        // runs even if sizing fails, but not when there is no container.
        if (SUCCEEDED(m_spTree->GetDesiredSize(&width, &height)) &&
            SUCCEEDED(container->get_style(style.Receive())) && style) {
            (void)style->put_pixelWidth(width);
            (void)style->put_pixelHeight(height);
        }
        (void)m_spTree->Refresh();
    }
    return true;
}

void CKXAxTreeApplet::SetNodePictures() {
    const CKXAxHierBitmapMap* pictures = GetAxApp().GetHierBitmapMap(m_hierBitmap);
    // Without a picture map for m_hierBitmap the pictures of named nodes are not set either.
    if (!pictures) return;
    std::u16string picture;
    for (size_t index = 0; index < kNodePictureKeys.size(); ++index) {
        // A missing picture leaves its slot unset but does not shift the others: "hau" stays at
        // index 3 even if "hop" has none.
        if (pictures->GetBitmap(kNodePictureKeys[index], picture))
            (void)m_spTree->SetBitmap(static_cast<int16_t>(index), BSTR(picture));
    }
    // The index runs on through both loops: two closed pictures take 15 and 16, and the first open
    // one takes 17. The start must equal the length of kNodePictureKeys, or named pictures would
    // overwrite fixed ones or leave a gap.
    int16_t index = kFirstNodePicture;
    for (const auto& entry : m_closeBitmapMap) {
        (void)m_spTree->SetBitmap(index, BSTR(entry.Value()));
        (void)m_spTree->AddCloseBitmap(index, BSTR(entry.Key()));
        ++index;
    }
    for (const auto& entry : m_openBitmapMap) {
        (void)m_spTree->SetBitmap(index, BSTR(entry.Value()));
        (void)m_spTree->AddOpenBitmap(index, BSTR(entry.Key()));
        ++index;
    }
}

// ----- Methods and notifications -----

bool CKXAxTreeApplet::CanInvokeMethod(std::u16string_view method) {
    // The item methods are allowed without asking the base applet; any other method is left to its
    // decision.
    for (const ItemMethod& item : kItemMethods) {
        if (item.method == method) return true;
    }
    return CKXAxApplet::CanInvokeMethod(method);
}

void CKXAxTreeApplet::NotifyGeneric(const std::u16string& name, const CKXAtlStringArray& args) {
    if (name == u"GetPage") {
        // The page is the fourth argument, so a shorter list is ignored. Names other than the two
        // tested here are dropped and do not reach the base applet.
        if (args.GetCount() >= 4) (void)ShowTreePage(args[3]);
    } else if (name == u"ZORICanInvokeMethod") {
        CKXAxApplet::NotifyGeneric(name, args);
    }
}

bool CKXAxTreeApplet::OnControlEvent(EVENTTYPE event, std::u16string_view item) {
    const ItemMethod* chosen = nullptr;
    for (const ItemMethod& candidate : kItemMethods) {
        if (candidate.event == event) chosen = &candidate;
    }
    if (!chosen) {
        KX_ASSERT_FAILED_MSG(u"The tree applet got an event that is no item event.");
        return false;
    }
    CKXAxPropertySet input;
    CKXAxApp& app = GetAxApp();
    // An open popup of the application comes to the front instead.
    if (!m_pParentApplet && app.SetPopupvisible(true, false)) return false;

    // Taken before the view is touched, so that each return below lifts the hold again.
    URLToGoHold hold(app);
    if (m_pView) {
        // Activating no applet first makes the current one give up its place. If the view refuses,
        // the tree has already moved its selection, so the old one is restored before the error is
        // shown.
        if (!m_pView->SetActiveApplet(nullptr, false)) {
            if (m_spTree) (void)m_spTree->RestoreSelection();
            m_pView->ProcessError();
            return false;
        }
        if (!m_pView->SetActiveApplet(this, false)) {
            m_pView->ProcessError();
            return false;
        }
    }
    input.SetProperty(u"ZORTreeItem", item);
    // While a new record is pending the event counts as handled but no method is invoked; the same
    // holds below while a navigation is pending.
    if (m_pBusComp && m_pBusComp->IsInsertPending()) return true;
    if (!app.IsNavigationPending()) (void)InvokeMethod(chosen->method, input);
    return true;
}

bool CKXAxTreeApplet::DumpState(CKXAxPropertySet& dump) {
    (void)CKXAxApplet::DumpState(dump);
    // Set after the base dump, so that the final type is this one.
    dump.SetType(u"CKXAxTreeApplet");
    CKXAxUtil::AddStateDumpMember(dump, u"bool", u"m_bHasTree", TrueFalse(m_bHasTree));
    CKXAxUtil::AddStateDumpMember(dump, u"CAtlString", u"m_hierBitmap", m_hierBitmap);
    CKXAxUtil::AddStateDumpMember(dump, u"IKXTreeCtrl", u"m_spTree", TrueFalse(static_cast<bool>(m_spTree)));
    CKXAxUtil::AddStateDumpMember(dump, u"CAtlString", u"m_strUpdate", m_strUpdate);
    return true;
}
