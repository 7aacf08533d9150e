// The applet's model and life: construction and destruction, object info, initialisation once the
// layout is in the page, activation, the refresh after server notifications, error handling and the
// state dump.
#include "views/axapplet.h"

#include <algorithm>
#include <array>

#include "app/axapp.h"
#include "busdata/axbusobj.h"
#include "foundation/axproptext.h"
#include "foundation/axshadowquestion.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/page/element.h"
#include "platform/page/html_parser.h"
#include "platform/ui/message_loop.h"
#include "views/axplaybarapplet.h"
#include "views/axview.h"

namespace {

using platform::EqualsNoCase;

// Error codes of the web engine that the base handling shows, and the one handled quietly.
constexpr int32_t kExclusiveErrorCode = 8126615;
// ProcessError hands the whole error list to the base handling as soon as it meets this code or
// the exclusive one, even when the quiet pick code is in the list too.
constexpr int32_t kBaseErrorCode = 8126583;
// This code gets quiet treatment in ProcessError if the active control is a JComboBox, or a JText
// edit field outside a sent message. In other cases it goes to the base handling like an ordinary
// error.
constexpr int32_t kQuietPickErrorCode = 7667937;

// The UI types whose native control takes another type name.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 9> kNativeControlTypes = {{
    {u"JComboBox", u"combo"},
    {u"JCurrencyCalc", u"currency"},
    {u"JTextArea", u"textarea"},
    {u"JDateTimeZonePick", u"utcdatetime"},
    {u"JDateTimePick", u"datetime"},
    {u"JCalculator", u"number"},
    {u"JDatePick", u"date"},
    {u"URL", u"text"},
    {u"Mailto", u"text"},
}};

// Field controls are shown by the native control; their UI type begins with "J".
bool IsFieldControl(const CKXAxControl& control) {
    // "JavaApplet" also begins with "J" and has to be ruled out by name. URL and Mailto have a
    // native type in the table above, yet they do not count as field controls here, so
    // UpdateButtons may still treat them as buttons.
    return control.m_uiType.starts_with(u"J") && control.m_uiType != u"JavaApplet";
}

const char16_t* TrueFalse(bool value) { return value ? u"TRUE" : u"FALSE"; }

}  // namespace

// The three query methods are put in the map here, so they are present before any object info has
// been read.
CKXAxApplet::CKXAxApplet(CKXAxApp& app, int kind) : IAxApplet(&app), m_appletKind(kind) {
    for (std::u16string_view method : {u"ExecuteQuery", u"RunQuery", u"ExecuteAlphaTabQuery"})
        m_cancelableMethodMap.Set(method, true);
}

void CKXAxApplet::AttachDocument(IHTMLDocument2* document) {
    m_spDoc = document;
    SetEnableUIUpdate(true);
}

// The links between a parent and its popup are plain pointers, and the destructor does not clear
// those held by other applets. This has to run on the remaining applets when one goes away, or
// they would keep a dangling pointer. An applet linked to neither side is left unchanged.
void CKXAxApplet::ForgetApplet(const CKXAxApplet* gone) {
    if (m_pParentApplet == gone) m_pParentApplet = nullptr;
    if (m_pPopupApplet == gone) m_pPopupApplet = nullptr;
}

void CKXAxApplet::DetachDocument() {
    m_spDoc.Reset();
    SetEnableUIUpdate(false);
}

// The order matters: outside references to this applet go first, then the notification sink, so
// that no notification can reach the applet while its controls are being taken down. The page
// interfaces are released last.
CKXAxApplet::~CKXAxApplet() {
    // A playbar may still remember this applet for posting its edits later.
    CKXAxPlaybarApplet::ForgetAppletToDelayPost(this);
    // The sink unregisters itself from the business component.
    m_pNotifyObj.reset();
    m_privFieldMap.Reset();
    for (auto& control : m_controlArray) {
        if (!control) continue;
        // The native control is told to drop its callback while the control object behind it still
        // exists; freeing the array first would leave it calling into released memory.
        if (control->m_spCtrl) (void)control->m_spCtrl->ClearCallbackInterface();
        if (control->m_spCCCtrl) (void)control->m_spCCCtrl->Notify(8, VARIANT());
    }
    // Both pointers refer to controls owned by m_controlArray, so they are cleared before the
    // array frees those controls.
    m_pActiveControl = nullptr;
    m_pSelectedControl = nullptr;
    m_controlArray.clear();
    m_pToggle.reset();
    m_spMenu.Reset();
    m_spRowCounterSpan.Reset();
    m_spShadow.Reset();
    m_spDoc.Reset();
}

// The downcast holds because the constructor accepts nothing but a CKXAxApp and passes that to the
// base class.
CKXAxApp& CKXAxApplet::GetAxApp() const { return static_cast<CKXAxApp&>(*GetApp()); }

HRESULT CKXAxApplet::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoApplet, face);
}

// ----- Object info -----

void CKXAxApplet::ProcessObjectInfo(CKXAxPropertySet& info) {
    // Remembered answers about invokable methods are dropped before anything is read, since the
    // permission lists and modes below may change what those answers depend on.
    m_canInvokeAnswers.Drop();
    CKXAxApp& app = GetAxApp();
    std::u16string value;
    // Every key is optional, and a missing one leaves its member as it was, so a later reply may
    // carry just the changes. All keys share the one value string: each use must directly follow
    // its own successful has() call.
    const auto has = [&](std::u16string_view key) { return info.GetProperty(key, value); };

    if (has(u"n")) m_name = value;
    if (has(u"i")) m_id = value;
    if (has(u"tt")) m_title = app.LookupCachedString(value);
    if (has(u"nfi")) m_serverNtfyId = platform::ParseLeadingInt32(value);
    if (has(u"ied")) m_bIsEditable = value == u"1";
    if (has(u"iem")) m_iemFlag = value;
    if (has(u"inu")) m_bNoUpdate = value == u"1";
    if (has(u"asq")) m_appletSequence = platform::ParseLeadingInt32(value);
    if (has(u"hlc")) {
        CKXAtlStringArray items;
        // Exactly three strings are needed. A list of any other length is reported and the earlier
        // highlight settings stay in force.
        if (CKXAxUtil::DecodeStringArray(value, items) && items.GetCount() == 3) {
            SetHighlightInfo(items[0], items[1], items[2]);
        } else {
            KX_ASSERT_FAILED_MSG(u"Invalid highlight information in CKXAxApplet::ProcessObjectInfo()!");
        }
    }
    if (has(u"bci")) {
        // The business component is bound once. When a later reply names it again, the name is
        // merely checked against the bound one and the pointer is not replaced.
        if (m_pBusComp) {
            KX_ASSERT_MSG(m_pBusComp->GetVarName() == value, u"Business component of the applet changed!");
        } else {
            CKXAxBusObj* busObj = m_pView ? m_pView->GetAxBusObj() : nullptr;
            // The lookup writes straight into m_pBusComp, so the member is set back to null on
            // failure. The applet then lives on without a component, which Init reports and the
            // other methods test for.
            if (!busObj || !busObj->GetBusCompByVarName(value, m_pBusComp) || !m_pBusComp) {
                m_pBusComp = nullptr;
                KX_ASSERT_FAILED_MSG(u"Failed to find the business component of the applet!");
            }
        }
    }
    if (has(u"tc")) m_bTrackSelectedControl = value == u"1";
    if (has(u"dqy")) m_bNoQueryCancel = value == u"1";
    if (has(u"cik")) ApplyPermissions(value, m_canInvokeArray, m_canInvokeByName);
    if (has(u"cud")) {
        // SetCanUpdateFlags addresses controls by their position in this array. Names left over
        // from an earlier list would shift the positions, and later flags would land on the wrong
        // controls.
        m_canUpdateArray.RemoveAll();
        ApplyPermissions(value, m_canUpdateArray, m_canUpdateByName);
    }
    // The accepted range starts at -1, which stands for no start row. Init turns -1 into row 0 and
    // puts the member back to -1 after using it.
    if (has(u"bnr"))
        (void)CKXAxUtil::ReadReplyNumber(u"bnr", value, -1, CKXAxBusComp::kMaxRowNumber, m_startBeginRow);
    if (has(u"dmd")) m_defaultMethod = app.LookupCachedString(value);
    if (has(u"dmdq")) m_queryDefaultMethod = app.LookupCachedString(value);
    if (has(u"dbckmd")) m_dblclkMethod = app.LookupCachedString(value);
    if (has(u"shd")) {
        // Remembers that a script shadow was declared; Init asks for a ReInit just for applets
        // with this flag. For an applet with the escaped name Orders, the expression below ends in
        // GetApplet("Orders").
        m_bShadowDeclared = true;
        const std::u16string expression =
            u"top._zor._zorapp.K_App.GetView(\"\").GetApplet(\"" + GetJSEscapedName() + u"\")";
        (void)app.CreateJSShadow(m_varName, expression, value);
    }
    if (has(u"pbk")) m_popupBookmark = value;
    if (has(u"iis")) m_bIsInShuttle = value == u"1";
    if (has(u"cdfe")) m_modeDefaultControlMap.Set(u"Edit", value);
    if (has(u"cdfn")) m_modeDefaultControlMap.Set(u"New", value);
    if (has(u"cdfq")) m_modeDefaultControlMap.Set(u"Query", value);
    // Only "1" has an effect. Any other value leaves both flags as they are, so this key can
    // switch them on but not off.
    if (has(u"nrtg") && value == u"1") {
        m_bNewRecordFocus = true;
        m_bFocusDefaultControl = true;
    }
}

void CKXAxApplet::ApplyPermissions(std::u16string_view value, CKXAtlStringArray& names,
                                   CKXAtlMapStringToBool& flags) {
    // The decoded list alternates name and flag. For example, the items A, 1, B, 0 add A and B to
    // names in that order and set A to true and B to false. A list that can't be decoded changes
    // neither container. Names are appended, so emptying the array beforehand is up to the caller.
    CKXAtlStringArray items;
    if (!CKXAxUtil::DecodeStringArray(value, items)) {
        KX_ASSERT_FAILED_MSG(u"Invalid permission list in CKXAxApplet::ProcessObjectInfo()!");
        return;
    }
    CKXAxApp& app = GetAxApp();
    for (size_t i = 0; i < items.GetCount(); i += 2) {
        // A pair without a flag ends the list; the pairs before it stay.
        if (i + 1 >= items.GetCount() || items[i + 1].empty()) break;
        const std::u16string name = app.LookupCachedString(items[i]);
        names.Add(name);
        flags.Set(name, items[i + 1] == u"1");
    }
}

void CKXAxApplet::DoProcessObjectChildPropSet(CKXAxPropertySet& child) {
    // The children are applied in the order they arrive. An "rctl" child discards the present
    // controls, so it has to come before the "cl" child that brings their replacements; the other
    // way round the new controls would be lost.
    const std::u16string type = child.GetType();
    if (type == u"rctl") {
        DeleteControls();
        // The shadow is not told at once, because the new controls may not have been read yet.
        // Init picks the flag up when the layout is in the page.
        m_bReInitShadow = true;
    } else if (type == u"cl") {
        for (int i = 0; i < child.GetChildCount(); ++i) {
            auto control = std::make_unique<CKXAxControl>(GetAxApp());
            // The owner is set before the info is read, so the control can already reach its
            // applet while it processes its properties.
            control->m_pApplet = this;
            control->ProcessObjectInfo(*child.GetChild(i));
            AddControl(std::move(control));
        }
    } else if (type == u"ntc") {
        ProcessToggleInfo(child);
    } else if (type == u"pcl") {
        ProcessPrivateFields(child);
    } else if (type == u"pif") {
        ProcessParentInfo(child);
    } else if (type == u"cfm") {
        std::u16string method;
        std::u16string key;
        CKXAxPropertySet::Position position;
        // The enumeration starts over when first is true and goes on from position otherwise,
        // which is why first is set to false after each round.
        for (bool first = true; child.GetNextProperty(first, method, key, position); first = false)
            m_confirmMethodMap.Set(method, key);
    } else {
        KX_ASSERT_FAILED_MSG(u"Unknown propSet type in CKXAxApplet::DoProcessObjectChildPropSet()!");
    }
}

void CKXAxApplet::ProcessPrivateFields(CKXAxPropertySet& info) {
    for (int i = 0; i < info.GetChildCount(); ++i) {
        const CKXAxPropertySet& group = *info.GetConstChild(i);
        // A "pco" group holds encoded lists and a "pc" group single values; groups of another type
        // are skipped.
        const bool isList = group.GetType() == u"pco";
        if (!isList && group.GetType() != u"pc") continue;
        std::u16string name;
        std::u16string value;
        CKXAxPropertySet::Position position;
        for (bool first = true; group.GetNextProperty(first, name, value, position); first = false) {
            auto field = std::make_unique<CKXAxPrivateField>();
            field->m_bList = isList;
            if (isList) {
                (void)CKXAxUtil::DecodeStringArray(value, field->m_values);
            } else {
                // A single value is stored as a list with one entry, so code that reads m_values,
                // such as the state dump, need not tell the two kinds apart.
                field->m_values.Add(value);
            }
            m_privFieldMap.Set(name, std::move(field));
        }
    }
}

void CKXAxApplet::ProcessParentInfo(CKXAxPropertySet& info) {
    // The parent can be set once. A second "pif" child is reported and ignored, as replacing the
    // link would leave the former parent still pointing at this applet.
    if (m_pParentApplet) {
        KX_ASSERT_FAILED_MSG(u"Parent Applet already exists! - CKXAxApplet::DoProcessObjectChildPropSet");
        return;
    }
    // The property set's own value is the parent's variable name. The parent must already be in
    // the view at this point, because the lookup is not repeated later.
    CKXAxApplet* parent = m_pView ? m_pView->FindAppletByVarName(info.GetValue()) : nullptr;
    if (!parent) {
        KX_ASSERT_FAILED_MSG(u"Failed to find parent applet! - CKXAxApplet::DoProcessObjectChildPropSet");
        return;
    }
    m_pParentApplet = parent;
    // The link goes both ways. The method and control that follow are stored in the parent, not in
    // this applet.
    parent->m_pPopupApplet = this;
    std::u16string value;
    if (info.GetProperty(u"pmd", value)) parent->m_popupMethod = value;
    if (info.GetProperty(u"pc", value)) parent->m_popupControl = value;
}

// ----- Initialisation once the layout is in the page -----

bool CKXAxApplet::Init() {
    // A missing business component is reported but does not stop the initialisation: the controls
    // and the menu are still set up, only without a notification sink. The one thing that makes
    // Init return false is a failure while attaching the menu.
    if (!m_pBusComp) {
        KX_ASSERT_FAILED_MSG(platform::Format(u"m_pBusComp is NULL for Applet (%s) in View (%s).", m_name,
                                              m_pView ? m_pView->GetName() : std::u16string()));
    } else {
        // Init can run again after another layout load. An existing sink keeps its registration,
        // so the applet is not registered twice.
        if (!m_pNotifyObj) {
            const int32_t startRow = m_startBeginRow == -1 ? 0 : m_startBeginRow;
            // The start row counts for one registration. For instance, a received 20 is passed on
            // as 20 and the member then returns to -1; with no number received, row 0 is used.
            m_startBeginRow = -1;
            m_pNotifyObj = std::make_unique<CKXAxAppletNotify>(this);
            m_ntfyId = m_pBusComp->RegisterNotify(m_pNotifyObj.get(), startRow);
        }
        // Done on each Init, not just when the sink is made, because the server's number may
        // arrive with later object info.
        if (m_serverNtfyId != -1) m_pNotifyObj->m_serverNtfyId = m_serverNtfyId;
    }

    for (auto& control : m_controlArray) {
        // A Java control is set up here if it has an input name and no method to invoke. Anything
        // else is initialised only when CreateCustomControl has given it a custom control object.
        if (control->m_invokeMethod.empty() && !control->m_inputName.empty() &&
            control->m_uiType == u"JavaApplet") {
            InitJavaControl(control.get());
        } else if (control->m_spCCCtrl) {
            InitializeCustomControl(control.get());
        }
    }

    // The old span is released first, since it belongs to the earlier page. The row counter is
    // optional, so a failed lookup just leaves the pointer empty. With the id A1 the element
    // looked for is k_A1_rc.
    m_spRowCounterSpan.Reset();
    (void)GetElementById(u"k_" + m_id + u"_rc", m_spRowCounterSpan.Receive());

    m_spMenu.Reset();
    platform::ComPtr<IHTMLElement> menuElement;
    // The menu is optional as well. With the id A1 the element is k_at_m_A1Ax; if the page has
    // none, m_spMenu stays empty and Init goes on.
    if (GetElementById(u"k_at_m_" + m_id + u"Ax", menuElement.Receive()) && menuElement) {
        const platform::ComPtr<IUnknown> menuObject = GetHostedObjectOrElement(menuElement.Get());
        if (FAILED(menuObject.As(&m_spMenu)) || !m_spMenu) {
            KX_ASSERT_FAILED_MSG(u"The applet menu element has no IKXAppletMenu interface.");
        } else {
            platform::ComPtr<IKXCommandManager> commandManager;
            // Without a command manager the menu is kept but not attached, and this is not treated
            // as an error.
            if (SUCCEEDED(GetAxApp().GetCommandMgr(commandManager.Receive())) && commandManager) {
                platform::ComPtr<IKXCoObjectInternal> face;
                platform::ComPtr<IKXAutomation> automation;
                platform::ComPtr<IDispatch> menuDispatch;
                // The menu gets its parent before it is added as a child of the applet's face. The
                // chain stops at the first failure and Init returns false, so OnLayoutLoaded
                // neither fills nor shows the applet.
                if (FAILED(GetCOMObject(face.Receive())) || !face || FAILED(face.As(&automation)) ||
                    FAILED(m_spMenu->SetParent(automation.Get())) || FAILED(menuObject.As(&menuDispatch)) ||
                    FAILED(face->AddChild(OBJTYPE_MENU, BSTR(u"KarvMenu"), menuDispatch.Get()))) {
                    return false;
                }
            }
        }
    }

    // All three conditions are needed. If the shadow does not exist yet, the flag stays set and a
    // later Init can still ask.
    if (m_bReInitShadow && m_bShadowDeclared && m_spShadow) {
        // Cleared before the script is called, so a script that leads back into Init does not
        // cause a second ReInit.
        m_bReInitShadow = false;
        (void)AskShadow(m_spShadow.Get(), u"ReInit", {}, ShadowFault::Refuse);
    }
    ClearErrors();
    return true;
}

void CKXAxApplet::InitializeCustomControl(CKXAxControl* control) {
    platform::ComPtr<IKXCoObjectInternal> appletFace;
    platform::ComPtr<IKXCoObjectInternal> controlFace;
    platform::ComPtr<IKXAppletCC> appletCC;
    platform::ComPtr<IKXControlUI> controlUI;
    CKXAxPropertySet arguments;
    // The control's own property set is copied, not used directly: "calp" is added to the copy,
    // and its data is then moved into the COM object. The original stays intact for the next Init.
    if (control->m_ccPropSet) arguments.Copy(*control->m_ccPropSet);
    arguments.SetProperty(u"calp", GetAxApp().GetCalp());
    platform::ComPtr<IKXPropertySet> set;
    // Each step needs the result of the one before, and the first failure skips the rest. A
    // failure is reported but not returned, so the remaining controls are still initialised.
    if (FAILED(GetCOMObject(appletFace.Receive())) || !appletFace || FAILED(appletFace.As(&appletCC)) ||
        FAILED(control->GetCOMObject(controlFace.Receive())) || !controlFace ||
        FAILED(controlFace.As(&controlUI)) ||
        FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(arguments, set.Receive())) ||
        FAILED(control->m_spCCCtrl->Initialize(appletCC.Get(), controlUI.Get(), set.Get()))) {
        KX_ASSERT_FAILED_MSG(u"InitializeCustomControl Failed");
    }
}

bool CKXAxApplet::BindAndInit() {
    // A page that isn't ready counts as success, with nothing created. Callers can't take true as
    // proof that the controls exist.
    if (!IsUIReady()) return true;
    // The controls have to be created before Init runs, because Init initialises just those that
    // already have their custom control object.
    for (auto& control : m_controlArray) {
        if (control->m_uiType == u"CustomControl") {
            CreateCustomControl(control.get());
        } else {
            CreateGenControl(control.get());
        }
    }
    BindToggle();
    return Init();
}

bool CKXAxApplet::OnLayoutLoaded(IHTMLWindow2* frame) {
    // The former document is let go first, so a failure to get the new one leaves the applet with
    // no document instead of an outdated one.
    m_spDoc.Reset();
    if (!frame || FAILED(frame->get_document(m_spDoc.Receive())) || !m_spDoc) {
        KX_ASSERT_FAILED_MSG(u"Failed to get the document of the popup applet's frame.");
        return false;
    }
    // Updates are switched on before binding, once the document is known; BindAndInit does nothing
    // while the UI is not ready.
    SetEnableUIUpdate(true);
    if (!BindAndInit()) return false;

    CKXAxApp& app = GetAxApp();
    // Both branches fill the applet in the same way; the first merely sets time marks around it.
    if (app.IsPerfHooksEnabled() && app.GetTimer()) {
        TimePopupApplet(m_name, u"Objects Initialized");
        (void)PopulateApplet();
        TimePopupApplet(m_name, u"Finished Populate");
    } else {
        (void)PopulateApplet();
    }

    // A popup in a shuttle stays hidden if it has a parent and its component has an association
    // list and no commit pending. If any one of these is missing, the popup is shown.
    const bool staysHidden = m_bIsInShuttle && m_pBusComp && !m_pBusComp->IsCommitPending() &&
                             m_pBusComp->HasAssocList() && m_pParentApplet;
    if (!staysHidden) (void)app.SetPopupvisible(true, false);
    if (m_pView) {
        (void)m_pView->SetActiveApplet(this, false);
        m_pView->SetActiveAppletOnLoad(nullptr);
    }
    m_bFocusDefaultControl = true;
    FocusModeButton(false);
    app.DeferAppletLoad(this);
    return true;
}

// ----- Activation -----

bool CKXAxApplet::SetAppletActive(bool bActive, CKXAxApplet* other, bool bKeepChanges) {
    // Leaving is checked before anything changes, so a refusal keeps the applet active with its
    // highlight untouched. Activation is not checked, and it ends by putting the focus back on the
    // active control.
    if (!bActive && !CanLeaveApplet(bActive, other, bKeepChanges)) return false;
    const bool result = DoSetAppletActive(bActive, other);
    if (result && bActive) (void)RefocusActiveControl();
    return result;
}

bool CKXAxApplet::CanLeaveApplet(bool bActive, CKXAxApplet* other, bool bKeepChanges) {
    // A move to the playbar is not held up. The edits stay unposted and the playbar remembers this
    // applet to post them later; the destructor withdraws that reference. A playbar applet does
    // not register itself this way.
    if (other && other->IsPlaybarApplet()) {
        if (!bActive && !IsPlaybarApplet()) other->SetAppletToDelayPost(this);
        return true;
    }
    CKXAxApp& app = GetAxApp();
    if (bActive || bKeepChanges || app.IsClosingPopupByX()) return true;
    // The value in the active control has to be taken over before the post below, or the user's
    // last entry would be missing from it. If the value is refused, the applet can't be left.
    if (!SetActiveCtrlValue()) return false;

    if (other) {
        // Two applets on the same component can carry on with the same pending record, provided
        // the other one can edit it. For example, if the other applet is editable but marked
        // no-update, the record is shared during a query or an insert, and otherwise the changes
        // are posted first.
        const bool sharesRecord =
            m_pBusComp && !m_pBusComp->IsItn() && other->m_pBusComp == m_pBusComp && other->m_bIsEditable &&
            (!other->m_bNoUpdate || m_pBusComp->IsInQueryState() || m_pBusComp->IsInsertPending());
        // Moves between a parent and its popup, or while a popup is open, do not post either: the
        // record stays pending until the user leaves it for an unrelated applet.
        if (sharesRecord || other == m_pParentApplet || other->m_pParentApplet == this || m_pPopupApplet ||
            app.IsPopupOpen()) {
            return true;
        }
    }

    if (!m_pBusComp || !m_pBusComp->IsInQueryState()) {
        // Cleared before the post, so that a true value afterwards can only come from this post.
        m_bShowNewPage = false;
        if (PostChangeToBC(true, u"", false)) {
            if (m_bShowNewPage || app.IsNavigationPending()) UpdateHighlight(false, false);
            return true;
        }
    } else if (UndoPendingChanges()) {
        return true;
    }
    // Reached when the post or the undo has failed. The caller then returns false without calling
    // DoSetAppletActive.
    UpdateHighlight(false, false);
    return false;
}

bool CKXAxApplet::DoSetAppletActive(bool bActive, CKXAxApplet* /*other*/) {
    // Without a ready page there is nothing to draw, and the change of activation still counts as
    // successful.
    if (!IsUIReady()) return true;
    if (m_bHasCC) {
        for (auto& control : m_controlArray) {
            // Custom controls get code 5 when the applet becomes active and code 6 when it is
            // left.
            if (control->m_spCCCtrl) NotifyCustomControl(*control, bActive ? 5 : 6, VARIANT());
        }
    }
    UpdateHighlight(bActive, true);
    ClearErrors();
    return true;
}

// ----- Refresh after notifications -----

void CKXAxApplet::RefreshIfDirty() {
    if (!m_pNotifyObj || !m_pNotifyObj->m_bEnabled) return;
    if (m_pNotifyObj->m_bDataDirty) (void)PopulateApplet();
    // The sink is tested again because PopulateApplet has run in between and the pointer may no
    // longer be set.
    if (m_pNotifyObj && m_pNotifyObj->m_bButtonsDirty) UpdateButtons();
}

bool CKXAxApplet::PopulateApplet() {
    // Cleared before the controls are bound, not after: a notification that arrives during binding
    // then marks the data dirty again and is not lost.
    if (m_pNotifyObj) m_pNotifyObj->m_bDataDirty = false;
    const bool bound = BindControls();
    FocusModeButton(false);
    TimePopulateApplet();
    return bound;
}

void CKXAxApplet::UpdateButtons() {
    // Writing a button takes out its old content, whose frames' unload handlers run page script; a reply
    // that script has applied must not take the controls away while they are walked and written: its object
    // info waits for the safe point.
    const CKXAxApp::ObjectCall call(GetAxApp());
    // Cleared before the walk for the same reason as the data flag in PopulateApplet: a change
    // reported while buttons are written must remain visible to the next refresh.
    if (m_pNotifyObj) m_pNotifyObj->m_bButtonsDirty = false;
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    for (auto& control : m_controlArray) {
        // These two are picked out by name, whatever their UI type. They get their read-only state
        // from the query state and skip the button handling below.
        if (EqualsNoCase(control->GetName(), u"PopupQueryCombobox") ||
            EqualsNoCase(control->GetName(), u"PopupQuerySrchspec")) {
            if (control->m_spCtrl)
                (void)control->m_spCtrl->SetAttribute(JGC_ATTR_READONLY,
                                                      VARIANT(platform::ToVariantBool(inQuery)));
            continue;
        }
        // What is left counts as a button only if it has both a method to invoke and an input
        // name, the latter being the id of its page element.
        if (IsFieldControl(*control) || control->m_invokeMethod.empty() || control->m_inputName.empty())
            continue;
        platform::ComPtr<IHTMLElement> element;
        if (!GetElementById(control->m_inputName, element.Receive()) || !element) continue;

        const std::u16string& method = control->m_invokeMethod;
        // These buttons depend on the query state alone and are emptied before permissions are
        // considered. In a query NewQuery disappears; outside one UndoQuery, ExecuteQuery and
        // ShowQueryAssistant do.
        if ((!inQuery && (method == u"UndoQuery" || method == u"ExecuteQuery")) ||
            (inQuery && method == u"NewQuery") || (!inQuery && method == u"ShowQueryAssistant")) {
            (void)element->put_innerHTML(BSTR(u""));
            continue;
        }
        // A button's HTML runs to hundreds of units and mostly reads as it was written: compared as bytes.
        BSTR current;
        (void)element->get_innerHTML(&current);
        if (CanInvokeMethod(method)) {
            // The page is written only if the text differs, which spares needless redrawing and
            // unload scripts. Markup containing miniBtnUICDown is left as it stands, even when it
            // differs.
            if (!control->m_enabledHTML.empty() && !SameUnits(control->m_enabledHTML, current.Text()) &&
                current.Text().find(u"miniBtnUICDown") == std::u16string::npos) {
                WriteButtonHTML(*control, element.Get(), true);
            }
            continue;
        }
        static constexpr std::array<std::u16string_view, 5> kQueryMethods = {
            u"Find", u"AddRecords", u"AddAllRecords", u"DeleteRecords", u"DeleteAllRecords"};
        // During a query, a button that can't be invoked is removed unless its method is one of
        // the five above. Those five go on to the disabled form, as do all such buttons outside a
        // query.
        if (inQuery && std::find(kQueryMethods.begin(), kQueryMethods.end(), method) == kQueryMethods.end()) {
            (void)element->put_innerHTML(BSTR(u""));
            continue;
        }
        // A control without disabled HTML shows its enabled HTML instead. The choice is handed on
        // to WriteButtonHTML so that the browser's form of the text is stored back into the right
        // member.
        const bool useEnabled = control->m_disabledHTML.empty();
        const std::u16string& html = useEnabled ? control->m_enabledHTML : control->m_disabledHTML;
        if (!html.empty() && !SameUnits(html, current.Text()))
            WriteButtonHTML(*control, element.Get(), useEnabled);
    }
}

void CKXAxApplet::WriteButtonHTML(CKXAxControl& control, IHTMLElement* element, bool bEnabled) {
    // A reference on purpose: the last step of this method changes the control's stored text
    // through it.
    std::u16string& html = bEnabled ? control.m_enabledHTML : control.m_disabledHTML;
    platform::Element* target = platform::Element::FromElement(element);
    const std::vector<platform::ParsedNode>* nodes = control.FindButtonNodes(html);
    // The parsed nodes can be used only if the element is one of the platform's own and nodes
    // exist for this text. Otherwise the text is written and parsed in the usual way.
    if (target && nodes) {
        // The control's own nodes: the page makes its nodes from them before taking out the old content,
        // whose frames' unload handlers may run script.
        (void)target->PutInnerNodes(*nodes);
    } else {
        (void)element->put_innerHTML(BSTR(html));
    }
    // The next comparison is made against the browser's form of the text.
    BSTR written;
    // The browser may return markup in a different form from the one written. Without this step,
    // UpdateButtons would find a difference each time and rewrite the button on every call. If
    // reading fails, the stored text is kept.
    if (SUCCEEDED(element->get_innerHTML(&written))) html = written.Text();
}

// ----- Server notifications that change the model -----

void CKXAxApplet::SetCanUpdateFlags(const std::u16string& /*name*/, const CKXAtlStringArray& args) {
    // The arguments are the applet's name followed by pairs of index and flag. With Orders, 0, Y,
    // 2, N, an applet named Orders allows updates for entry 0 of m_canUpdateArray and forbids them
    // for entry 2. Notifications for other applets are ignored, and so is a last index without a
    // flag.
    if (args.IsEmpty() || args[0] != m_name) return;
    for (size_t i = 1; i + 1 < args.GetCount(); i += 2) {
        const std::u16string& flagText = args[i + 1];
        const bool flag = flagText == u"1" || flagText == u"Y" || flagText == u"y";
        const int32_t index = platform::ParseLeadingInt32(args[i]);
        // The negative case is tested before the cast, which would otherwise turn it into a huge
        // positive number.
        if (index < 0 || static_cast<size_t>(index) >= m_canUpdateArray.GetCount()) continue;
        const std::u16string& control = m_canUpdateArray[static_cast<size_t>(index)];
        if (!control.empty()) m_canUpdateByName.Set(control, flag);
    }
    // The flags above are recorded even without a page; only the pass over the controls needs a
    // document and enabled updates.
    if (m_bEnableUIUpdate && m_spDoc) {
        for (auto& control : m_controlArray)
            SetControlEditable(control.get(), CanUpdateControl(control->GetName()));
    }
}

void CKXAxApplet::OnControlDefChanged(const std::u16string& /*name*/, const CKXAtlStringArray& args) {
    if (args.IsEmpty() || args[0] != m_name) return;
    // Five arguments are needed: applet name, control name, display name, edit flag and UI type.
    if (args.GetCount() < 5) {
        KX_ASSERT_FAILED_MSG(u"Too few arguments for ZORICtlDefChanged.");
        return;
    }
    // The web engine sends the edit flag as the character of code 1; the usual notification flags count too.
    const std::u16string& flag = args[3];
    const bool editable =
        flag == std::u16string(1, char16_t(1)) || flag == u"1" || flag == u"Y" || flag == u"y";
    (void)ChangeControlDefinition(args[1], args[2], editable, args[4]);
}

bool CKXAxApplet::ChangeControlDefinition(std::u16string_view controlName, std::u16string_view displayName,
                                          bool bEditable, std::u16string_view uiType) {
    if (controlName.empty()) {
        SetStatus(u"AppletErrInvalidControlName", u"");
        return false;
    }
    CKXAxControl* control = GetControl(controlName);
    if (!control) {
        SetStatus(u"AppletErrNoSuchControl", controlName);
        return false;
    }
    // The display name is taken over before the comparison below, so it changes even when the
    // control is not rebuilt.
    control->m_displayName = displayName;
    // Same type and same editability: the existing page control still fits and is kept.
    if (control->m_uiType == uiType && control->m_bEditField == bEditable) {
        ClearErrors();
        return true;
    }
    // The new definition is stored first, because CreateGenControl gets just the control and has
    // to find the new values in it.
    control->m_uiType = uiType;
    control->m_bEditField = bEditable;
    CreateGenControl(control);
    if (control->m_uiType == u"JavaApplet") InitJavaControl(control);
    ClearErrors();
    return true;
}

bool CKXAxApplet::GetNativeControlType(std::u16string_view uiType, std::u16string& controlType) {
    // The map is filled from the table on the first call. A type not in it, such as JText, returns
    // false and leaves controlType untouched.
    if (m_controlTypeMap.IsEmpty()) {
        for (const auto& [ui, native] : kNativeControlTypes)
            m_controlTypeMap.Set(ui, std::u16string(native));
    }
    const std::u16string* found = m_controlTypeMap.Find(uiType);
    if (!found) return false;
    controlType = *found;
    return true;
}

bool CKXAxApplet::SetCanNavigateEntry(std::u16string_view control, std::u16string_view flags) {
    if (control.empty()) return false;
    // Empty flags remove the entry and still count as success. Otherwise the decoded items are
    // stored as one string: 1, 0 and 1 become 101.
    if (flags.empty()) {
        (void)m_canNavigateMap.Remove(control);
        return true;
    }
    CKXAtlStringArray items;
    (void)CKXAxUtil::DecodeStringArray(flags, items);
    std::u16string joined;
    for (const std::u16string& item : items)
        joined += item;
    m_canNavigateMap.Set(control, joined);
    return true;
}

// ----- Errors -----

void CKXAxApplet::ProcessError() {
    const int count = static_cast<int>(GetErrorCount());
    // The quiet case is only noted during the loop and acted on after it, so a base code further
    // down the list still takes precedence.
    int quietIndex = -1;
    for (int i = 0; i < count; ++i) {
        const int32_t code = platform::ParseLeadingInt32(GetErrorCode(i));
        if (code == kExclusiveErrorCode || code == kBaseErrorCode) {
            CKXAxObjectBase::ProcessError();
            return;
        }
        if (code == kQuietPickErrorCode && quietIndex < 0) quietIndex = i;
    }
    if (quietIndex >= 0 && m_pActiveControl) {
        CKXAxControl& control = *m_pActiveControl;
        if (control.m_uiType == u"JComboBox") {
            // The text waiting to be picked is handed over as the search string before the pick
            // information is fetched.
            if (!m_pendingValue.empty() && control.m_spCtrl)
                (void)control.m_spCtrl->SetAttribute(JGC_ATTR_SEARCHSTRING, VARIANT(BSTR(m_pendingValue)));
            (void)GetQuickPickInfo();
            ClearErrors();
            return;
        }
        // While a message sent from another thread is being handled, the edit is not opened and
        // the error goes to the base handling.
        if (control.m_uiType == u"JText" && control.m_bEditField && !platform::InSendMessage()) {
            EditField();
            ClearErrors();
            return;
        }
    }
    CKXAxObjectBase::ProcessError();
}

std::u16string CKXAxApplet::LocalMessage(std::u16string_view key, std::u16string_view argument) {
    std::u16string text;
    // A missing text is reported, but the method carries on and returns whatever the substitution
    // makes of the empty string.
    if (FAILED(GetAxApp().GetLocalString(key, text)) || text.empty())
        KX_ASSERT_FAILED_MSG(platform::Format(u"No localized text for %s.", key));
    CKXAtlStringArray arguments;
    arguments.Add(std::u16string(argument));
    return CKXAxUtil::SubstituteArgs(text, arguments);
}

void CKXAxApplet::AddNotOkError(std::u16string_view key, std::u16string_view argument) {
    (void)AddError(u"NOTOK", LocalMessage(key, argument), true);
}

// ----- State dump -----

bool CKXAxApplet::DumpState(CKXAxPropertySet& dump) {
    // Returns the row it adds, so that maps, controls and the popup applet can place their own
    // entries beneath it.
    const auto add = [&](std::u16string_view type, std::u16string_view member, std::u16string_view value) {
        return CKXAxUtil::AddStateDumpMember(dump, type, member, value);
    };
    const auto text = [&](std::u16string_view member, std::u16string_view value) {
        add(u"CAtlString", member, value);
    };
    const auto flag = [&](std::u16string_view member, bool value) { add(u"bool", member, TrueFalse(value)); };
    const auto number = [&](std::u16string_view member, int64_t value) {
        add(u"long", member, platform::ToU16(value));
    };
    const auto name = [](const CKXAxObjectBase* object) {
        return object ? object->GetName() : std::u16string();
    };
    const auto stringMap = [&](std::u16string_view member, const CKXAtlMapStringToString& map) {
        // An empty map leaves no row at all, so a missing row in the dump means that the map has
        // no entries.
        if (map.IsEmpty()) return;
        CKXAxPropertySet* row = add(u"CKXAtlMapStringToString", member, u"");
        for (const auto& entry : map)
            CKXAxUtil::AddStateDumpMember(*row, u"CAtlString", entry.Key(), entry.Value());
    };
    const auto boolMap = [&](std::u16string_view member, const CKXAtlMapStringToBool& map) {
        if (map.IsEmpty()) return;
        CKXAxPropertySet* row = add(u"CKXAtlMapStringToBool", member, u"");
        for (const auto& entry : map)
            CKXAxUtil::AddStateDumpMember(*row, u"bool", entry.Key(), TrueFalse(entry.Value()));
    };

    add(u"CKXAxBusComp", u"m_pBusComp", name(m_pBusComp));
    text(u"m_defaultMethod", m_defaultMethod);
    text(u"m_dblclkMethod", m_dblclkMethod);
    // The popup is dumped in full beneath its row, while the parent further down is given by name
    // only. Dumping both in full would send two linked applets round in endless recursion.
    CKXAxPropertySet* popupRow = add(u"CKXAxApplet", u"m_pPopupApplet", name(m_pPopupApplet));
    if (m_pPopupApplet) (void)m_pPopupApplet->DumpState(*popupRow);
    text(u"m_title", m_title);
    number(u"m_serverNtfyId", m_serverNtfyId);
    flag(u"m_bFocusDefaultControl", m_bFocusDefaultControl);
    flag(u"m_bIsEditable", m_bIsEditable);
    flag(u"m_bNoUpdate", m_bNoUpdate);
    text(u"m_popupBookmark", m_popupBookmark);
    flag(u"m_bIsInShuttle", m_bIsInShuttle);
    add(u"CKXAxView", u"m_pView", name(m_pView));
    add(u"CKXAxApplet", u"m_pParentApplet", name(m_pParentApplet));
    add(u"CKXAxControl", u"m_pActiveControl", name(m_pActiveControl));
    number(u"m_activeRow", m_activeRow);
    text(u"m_id", m_id);
    number(u"m_ntfyId", m_ntfyId);
    // For interface pointers the dump says only whether they are set.
    add(u"IHTMLDocument2", u"m_spDoc", TrueFalse(static_cast<bool>(m_spDoc)));
    text(u"m_PrefixFmtHtml", m_PrefixFmtHtml);
    flag(u"m_bIgnoreBlur", m_bIgnoreBlur);
    stringMap(u"m_controlTypeMap", m_controlTypeMap);
    flag(u"m_bEnableUIUpdate", m_bEnableUIUpdate);
    flag(u"m_bHasCC", m_bHasCC);
    flag(u"m_bPrivateFieldsDirty", m_bPrivateFieldsDirty);
    flag(u"m_bShowNewPage", m_bShowNewPage);
    if (!m_controlArray.empty()) {
        CKXAxPropertySet* row = add(u"CAtlArray<CKXAxControl*>", u"m_controlArray", u"");
        for (auto& control : m_controlArray)
            (void)control->DumpState(
                *CKXAxUtil::AddStateDumpMember(*row, u"CKXAxControl", control->GetName(), u""));
        // The toggle goes beneath the control row if there are controls, and directly into the
        // dump if there are none.
        DumpToggle(*row);
    } else {
        DumpToggle(dump);
    }
    text(u"m_fieldValue", m_fieldValue);
    text(u"m_pendingValue", m_pendingValue);
    text(u"m_popupMethod", m_popupMethod);
    add(u"CKXAxAppletNotify", u"m_pNotifyObj", TrueFalse(static_cast<bool>(m_pNotifyObj)));
    if (!m_privFieldMap.IsEmpty()) {
        CKXAxPropertySet* row = add(u"CKXAtlMapStringToPtr", u"m_privFieldMap", u"");
        for (const auto& entry : m_privFieldMap) {
            std::u16string values;
            // Lists and single values alike are encoded into one string, since both are held in
            // m_values.
            CKXAxUtil::EncodeStringArray(entry.Value()->m_values, values);
            CKXAxUtil::AddStateDumpMember(*row, u"CAtlString", entry.Key(), values);
        }
    }
    add(u"CComDispatchDriver", u"m_spShadow", TrueFalse(static_cast<bool>(m_spShadow)));
    number(u"m_startBeginRow", m_startBeginRow);
    number(u"m_querySubMode", m_querySubMode);
    flag(u"m_bClosed", m_bClosed);
    text(u"m_popupControl", m_popupControl);
    stringMap(u"m_canNavigateMap", m_canNavigateMap);
    boolMap(u"m_canInvokeByName", m_canInvokeByName);
    boolMap(u"m_canUpdateByName", m_canUpdateByName);
    if (!m_canUpdateArray.IsEmpty()) {
        CKXAxPropertySet* row = add(u"CKXAtlStringArray", u"m_canUpdateArray", u"");
        // The names are written in array order, the order to which the indexes in
        // SetCanUpdateFlags refer.
        for (const std::u16string& item : m_canUpdateArray)
            CKXAxUtil::AddStateDumpMember(*row, u"CAtlString", item, u"");
    }
    add(u"CKXAxControl", u"m_pNextActiveControl", name(m_pNextActiveControl));
    add(u"CKXAxApplet", u"m_pNextActiveApplet", name(m_pNextActiveApplet));
    flag(u"m_bClearPFDirtyFlags", m_bClearPFDirtyFlags);
    add(u"IHTMLElement", u"m_spRowCounterSpan", TrueFalse(static_cast<bool>(m_spRowCounterSpan)));
    add(u"unsigned_int", u"m_eventMask", platform::ToU16(m_eventMask));
    text(u"m_highlightElementID", m_highlightElementID);
    text(u"m_highlightClassActive", m_highlightClassActive);
    text(u"m_highlightClassInactive", m_highlightClassInactive);
    text(u"m_oldHighlightState", m_oldHighlightState);
    text(u"m_currSrcField", m_currSrcField);
    add(u"size_t", u"m_enumCtrlPos", platform::ToU16(static_cast<int64_t>(m_enumCtrlPos)));
    text(u"m_docName", m_docName);
    add(u"CKXAxFile", u"m_fileOps", u"XXX");
    text(u"m_varName", m_varName);
    if (HasOpenFiles()) {
        CKXAxPropertySet* row = add(u"CKXAxDloadFileStatus", u"m_dloadFStat", u"");
        CKXAxUtil::AddStateDumpMember(*row, u"CAtlArray", u"m_openFiles", u"TRUE");
    }
    add(u"IKXAppletMenu", u"m_spMenu", TrueFalse(static_cast<bool>(m_spMenu)));
    return true;
}
