/*
 * Hosts one field control in a small child window of a list. Create makes the window, then the
 * control inside it, and then the object that owns both; until that object exists, a failure
 * destroys the window by hand. The callback is registered last, and the destructor gives it up
 * first.
 */
#include "lists/listcelleditor.h"

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/classids.h"
#include "platform/com/class_registry.h"
#include "platform/page/editing_browser.h"
#include "platform/ui/window.h"

std::unique_ptr<CKXListCellEditor> CKXListCellEditor::Create(HWND list, IKXControlUI* callback) {
    platform::RegisterControlHostClass();
    const RECT place{-2, -2, 1, 1};
    const HWND host =
        platform::CreateWindowEx(0, platform::kControlHostClass, u"", WS_CHILD, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, list, kHostId);
    if (!host) return nullptr;
    platform::ComPtr<IKXJGenCtrl> created;
    CoCreateInstance(CLSID_KXJGenCtrl, IKXJGenCtrl::kIid, reinterpret_cast<void**>(created.Receive()));
    // A failed creation and an object of another class both end as null here, so the one test
    // below catches either.
    platform::ComPtr<CKXJGenCtrl> control(dynamic_cast<CKXJGenCtrl*>(created.Get()));
    RECT client;
    platform::GetClientRect(host, &client);
    if (!control || !control->CreateControlWindow(host, client)) {
        KX_ASSERT_FAILED_MSG(u"Cannot create ZOR generic control!");
        platform::DestroyWindow(host);
        return nullptr;
    }
    std::unique_ptr<CKXListCellEditor> editor(new CKXListCellEditor(host, std::move(control)));
    editor->m_control->SetCallbackInterface(callback, 0);
    return editor;
}

CKXListCellEditor::CKXListCellEditor(HWND host, platform::ComPtr<CKXJGenCtrl> control)
    : m_hWndHost(host), m_control(std::move(control)) {
    // A field control without an automation face of its own leaves the list without an automation child.
    platform::QueryInterfaceTo(m_control.Get(), &m_automation);
}

CKXListCellEditor::~CKXListCellEditor() {
    // The field control holds its owner, the list: the cycle ends here.
    m_control->ClearCallbackInterface();
    // The host may already have gone together with the list's window, hence the IsWindow test.
    if (m_hWndHost && platform::IsWindow(m_hWndHost)) platform::DestroyWindow(m_hWndHost);
}

IDispatch* CKXListCellEditor::GetDispatch() const { return static_cast<IKXJGenCtrl*>(m_control.Get()); }
