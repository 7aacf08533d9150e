/*
 * Keeps the list of predefined queries shown in a select box on the page and runs the one the user
 * picks. Property sets describing the list go through ProcessObjectInfo, which parks the latest
 * one until BindControl has found the box and replays it; RefreshControl then pushes names and
 * selection to the control. The selection is a bare pointer into the owned strings, so it has to
 * be reset whenever they are released. A choice comes back through OnControlEvent, which moves the
 * selection only if the query ran, and OnLayoutUnloaded drops the control but keeps the items.
 */
#include "views/axpdq.h"

#include <utility>

#include "app/axapp.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/base/text.h"
#include "platform/page/html_dom.h"

CKXAxPDQ::CKXAxPDQ(CKXAxApp& app) : CKXAxObjectBase(&app) {}

CKXAxPDQ::~CKXAxPDQ() {
    m_pWaitingInfo.reset();
    // The selection points into m_items and owns nothing, so it is cleared before the strings go.
    m_pSelectedItem = nullptr;
    m_items.clear();
    m_spCtrl.Reset();
}

CKXAxApp& CKXAxPDQ::GetAxApp() const { return static_cast<CKXAxApp&>(*GetApp()); }

HRESULT CKXAxPDQ::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoPDQ, face);
}

std::vector<std::u16string> CKXAxPDQ::GetItemNames() const {
    std::vector<std::u16string> names;
    for (const auto& item : m_items)
        names.push_back(*item);
    return names;
}

// ----- Items -----

void CKXAxPDQ::ClearItems() {
    m_pSelectedItem = nullptr;
    m_items.clear();
    m_bItemsChanged = true;
}

void CKXAxPDQ::AddEmptyItem() {
    // An empty list gets no blank entry and no selection. Otherwise the blank entry goes in front
    // at most once, as a second call finds it there and merely selects it.
    if (m_items.empty()) return;
    if (!m_items.front()->empty()) {
        // Inserting shifts the owning pointers, not the strings they own, so a selection pointer
        // taken earlier stays valid.
        m_items.insert(m_items.begin(), std::make_unique<std::u16string>());
        m_bItemsChanged = true;
    }
    m_pSelectedItem = m_items.front().get();
}

void CKXAxPDQ::LoadItems(CKXAxPropertySet& info) {
    std::u16string name;
    for (int i = 0; i < info.GetChildCount(); ++i) {
        // Children without a name are skipped and take up no position, which matters because the
        // selected index counts loaded items.
        if (info.GetChild(i)->GetProperty(u"CP", name) && !name.empty())
            m_items.push_back(std::make_unique<std::u16string>(name));
    }
}

// ----- Object info -----

void CKXAxPDQ::ProcessObjectInfo(CKXAxPropertySet& info) {
    if (info.GetType() != u"PI") {
        KX_ASSERT_FAILED_MSG(u"Wrong property set type for the predefined queries.");
        return;
    }
    if (!m_bReady) {
        // The newest info describes the queries the bar is to show; an older one is stale.
        m_pWaitingInfo = std::make_unique<CKXAxPropertySet>();
        // MoveData takes the contents out of the caller's set, so the caller should not expect to
        // read them afterwards.
        m_pWaitingInfo->MoveData(info);
        return;
    }
    if (!m_spCtrl) return;

    std::u16string value;
    if (info.GetProperty(u"SHOW_EMPTY_STRING", value) && value == u"TRUE") {
        // This request keeps the loaded names and only selects the blank entry; other sets replace
        // the list, and one without children leaves it empty.
        AddEmptyItem();
    } else {
        ClearItems();
        if (info.GetChildCount() > 0) LoadItems(info);
    }
    if (info.GetProperty(u"SX", value) && !value.empty()) {
        const int32_t index = platform::ParseLeadingInt32(value);
        // The index counts from 0 in m_items as it stands now: with three items, 0 to 2 are
        // accepted, and 3 ends the call before the control is refreshed.
        if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
            KX_ASSERT_FAILED_MSG(u"Wrong PDQ Selected Index");
            return;
        }
        m_pSelectedItem = m_items[static_cast<size_t>(index)].get();
    } else if (m_bItemsChanged) {
        // A new list without a given selection starts on the blank entry.
        AddEmptyItem();
    }
    RefreshControl();
}

// ----- The select box -----

void CKXAxPDQ::RefreshControl() {
    if (!m_spCtrl) {
        KX_ASSERT_FAILED_MSG(u"The predefined queries have no control to show.");
        return;
    }
    // The names are sent only after a change, while the selected value is written on each call. It
    // comes second so that the box already holds the name it is to show.
    if (m_bItemsChanged) {
        m_bItemsChanged = false;
        CKXAtlStringArray names;
        for (const auto& item : m_items)
            names.Add(*item);
        std::u16string encoded;
        CKXAxUtil::EncodeStringArray(names, encoded);
        if (FAILED(m_spCtrl->SetComboValues(BSTR(encoded), BSTR(encoded))))
            KX_ASSERT_FAILED_MSG(u"Failed to give the predefined queries to their control.");
    }
    if (FAILED(m_spCtrl->put_value(BSTR(m_pSelectedItem ? *m_pSelectedItem : std::u16string()))))
        KX_ASSERT_FAILED_MSG(u"Failed to show the selected predefined query.");
}

void CKXAxPDQ::ShowSelectedItem() {
    if (m_spCtrl && m_pSelectedItem) (void)m_spCtrl->put_value(BSTR(*m_pSelectedItem));
}

void CKXAxPDQ::BindControl(IHTMLDocument2* document) {
    platform::ComPtr<IHTMLDocument3> document3;
    platform::ComPtr<IHTMLElement> element;
    if (!document ||
        FAILED(
            document->QueryInterface(IHTMLDocument3::kIid, reinterpret_cast<void**>(document3.Receive()))) ||
        !document3 || FAILED(document3->getElementById(BSTR(u"k_pdq"), element.Receive())) || !element)
        return;
    platform::ComPtr<IKXJGenCtrl> control = GetHostedControl<IKXJGenCtrl>(element.Get());
    if (!control) return;
    m_spCtrl = control;

    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXControlUI> callback;
    if (SUCCEEDED(GetCOMObject(face.Receive())) && face && SUCCEEDED(face.As(&callback))) {
        (void)m_spCtrl->SetCallbackInterface(callback.Get(), 0);
        (void)m_spCtrl->put_ControlType(BSTR(u"select"));
        (void)m_spCtrl->SetAttribute(JGC_ATTR_AUTOPOPUP, VARIANT(VARIANT_TRUE));
        (void)m_spCtrl->SetAttribute(JGC_ATTR_PDQ_CNTRL, VARIANT(VARIANT_TRUE));

        CKXAxApp& app = GetAxApp();
        platform::ComPtr<IKXCoObjectInternal> appFace;
        platform::ComPtr<IKXApp> appInterface;
        platform::ComPtr<IKXAutomation> appAutomation;
        if (app.HasCAS() && SUCCEEDED(app.GetCOMObject(appFace.Receive())) && appFace &&
            SUCCEEDED(appFace.As(&appInterface)) && SUCCEEDED(appFace.As(&appAutomation))) {
            CKXAtlStringArray description;
            for (const char16_t* item :
                 {u"KarvPDQ", u"KarvPDQ", u"N", u"Data Type", u"k_pdq", u"OBJTYPE_CONTROL", u"N"})
                description.Add(item);
            std::u16string encoded;
            CKXAxUtil::EncodeStringArray(description, encoded);
            (void)m_spCtrl->SetAutomationProperties(appInterface.Get(), appAutomation.Get(), BSTR(encoded));
        }
    }

    if (m_pWaitingInfo) {
        // The flag must be raised before the replay, or ProcessObjectInfo would park the set again
        // instead of showing it.
        m_bReady = true;
        std::unique_ptr<CKXAxPropertySet> waiting = std::move(m_pWaitingInfo);
        ProcessObjectInfo(*waiting);
    }
}

void CKXAxPDQ::OnLayoutUnloaded() {
    m_bReady = false;
    // The callback is withdrawn while the control is still held, because after the reset there is
    // nothing left to call.
    if (m_spCtrl) (void)m_spCtrl->ClearCallbackInterface();
    m_spCtrl.Reset();
}

HRESULT CKXAxPDQ::GetAutomation(IKXAutomation** automation) {
    if (!automation) return E_POINTER;
    *automation = nullptr;
    if (!m_spCtrl) return E_FAIL;
    return m_spCtrl->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(automation));
}

// ----- The user's choice -----

bool CKXAxPDQ::OnControlEvent() {
    BSTR value;
    if (!m_spCtrl || FAILED(m_spCtrl->get_value(&value))) return false;
    const std::u16string name = value.Text();
    // A blank choice runs nothing; the box goes back to the current selection.
    if (name.empty()) {
        ShowSelectedItem();
        return false;
    }
    CKXAxApp& app = GetAxApp();
    if (!app.GetMainView()) return false;
    CKXAxPropertySet input;
    app.AddStandardRPCArgs(input);
    input.SetProperty(u"ZORQueryName", name);
    const bool result = app.InvokeMethod(u"ExecuteNamedQuery", input);
    if (result) {
        // The name is looked up after the call, in the items as they are then, so no pointer has
        // to survive the query. With duplicate names the first match is selected.
        for (const auto& item : m_items) {
            if (*item == name) {
                m_pSelectedItem = item.get();
                break;
            }
        }
    } else {
        // The query did not run, so the box returns to the earlier selection, if there is one.
        ShowSelectedItem();
    }
    return result;
}
