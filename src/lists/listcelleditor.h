// CKXListCellEditor: the list grid's in-place cell editor, one field control living in a hidden hosting
// child window of the list. The list moves the host over the active cell and configures the field control
// for the cell through the field control's own operations; the field control reports its events to the list
// through the list's IKXControlUI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fieldctrl/genctrl.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/wintypes.h"

class CKXListCellEditor {
public:
    // The control id of the host window in the list window.
    static constexpr UINT kHostId = 2;

    // Makes the hidden host in `list` and the field control in it, by the field control's class id, with
    // `callback` as its owner (callback id 0). Null, reported, when either cannot be made.
    static std::unique_ptr<CKXListCellEditor> Create(HWND list, IKXControlUI* callback);
    // The field control lets go of its owner; the windows go with the list window.
    ~CKXListCellEditor();
    CKXListCellEditor(const CKXListCellEditor&) = delete;
    CKXListCellEditor& operator=(const CKXListCellEditor&) = delete;

    HWND Host() const { return m_hWndHost; }
    CKXJGenCtrl& Control() const { return *m_control; }
    // The field control's IKXJGenCtrl, as the list answers it from GetActiveControl (not counted).
    IDispatch* GetDispatch() const;
    // The field control's own automation face; null while it offers none.
    IKXAutomation* Automation() const { return m_automation.Get(); }

    int32_t GetControlTypeCode() const { return m_control->GetControlTypeCode(); }
    bool SetValueText(std::u16string_view text) { return m_control->SetValueText(text); }
    HRESULT GetValue(BSTR* value) { return m_control->get_value(value); }
    void SetDirty(bool dirty) { m_control->put_Dirty(dirty ? VARIANT_TRUE : VARIANT_FALSE); }
    void SetReadOnly(bool readOnly) { m_control->SetReadOnly(readOnly); }
    bool HasFocusWithin() const { return m_control->HasFocusWithin(); }
    bool FocusEditWindow(bool restoreSelection) { return m_control->FocusEditWindow(restoreSelection); }
    void ShowEditCaret() { m_control->ShowEditCaret(); }
    void ClosePopup() { m_control->ClosePopup(); }
    void CommitImeComposition() { m_control->CommitImeComposition(); }
    void FireRecorderEvent(AUTO_REQID request) { m_control->FireRecorderEvent(request); }
    bool IsCurrencyPopupOpen() const { return m_control->IsCurrencyPopupOpen(); }
    void SetUpDblClick() { m_control->SetUpDblClick(); }

private:
    CKXListCellEditor(HWND host, platform::ComPtr<CKXJGenCtrl> control);

    HWND m_hWndHost;
    platform::ComPtr<CKXJGenCtrl> m_control;
    platform::ComPtr<IKXAutomation> m_automation;
};
