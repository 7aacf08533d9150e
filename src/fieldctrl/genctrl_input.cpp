// Keys, mouse clicks and focus changes of the field control's own windows.
#include <algorithm>

#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/clccftrc.h"
#include "platform/com/call_hold.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/tick_count.h"
#include "platform/page/html_dom.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

using namespace fieldctrl_detail;

namespace {

// All bits of this mask are set in the user data of an application popup window that is being closed.
constexpr LONG_PTR kClosingPopupMask = 0x12D688;
constexpr UINT_PTR kFocusTimer = 1;

// GetKeyState sets the high bit of its 16-bit result while the key is down, which makes the value
// negative. It reports the state as of the message being handled, not of the hardware at this
// instant.
bool KeyDown(int key) { return platform::GetKeyState(key) < 0; }

}  // namespace

HRESULT CKXJGenCtrl::HasFocus(VARIANT_BOOL* hasFocus) {
    if (!hasFocus) return E_POINTER;
    *hasFocus = platform::ToVariantBool(HasFocusWithin());
    return S_OK;
}

HRESULT CKXJGenCtrl::SetFocus(VARIANT_BOOL focus) {
    // Moving the focus fires the field's focus and blur, in which the owner may let it go.
    const platform::CallHold hold(this);
    if (focus) {
        FocusHostElement();
        FocusEditWindow(true);
        // The posted message stands for a left click in the client area. Being posted, it arrives
        // after the focus change above has finished.
        if (m_hWndChild)
            platform::PostMessage(m_hWndChild, WM_MOUSEACTIVATE, 0, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    } else if (HasFocusWithin() && m_hWnd) {
        // The focus goes to the parent only if this field or its popup holds it; otherwise another
        // window would lose it.
        const HWND parent = platform::GetParent(m_hWnd);
        platform::SetFocus(parent);
        if (parent) platform::SendMessage(parent, WM_MOUSEACTIVATE, 0, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    }
    return S_OK;
}

// Arms a double click whose first press was not seen by this control. The next left press, in the
// child or in the control's own window, completes it if it comes soon enough. With a limit of 500
// ms, arming at 1000 and pressing at 1300 gives 300 and fires; a press at 1600 does not.
HRESULT CKXJGenCtrl::SetUpDblClick() {
    m_dblClickTime = platform::GetTickCount();
    return S_OK;
}

// Climbs from the focused window through its parents, so focus deep inside a popup still counts
// once the climb reaches the popup or its host. GetParent returns the owner of a top-level popup
// window, which lets the climb pass from a popup to the window that owns it.
bool CKXJGenCtrl::HasFocusWithin() const {
    for (HWND window = platform::GetFocus(); window; window = platform::GetParent(window)) {
        if (m_hWnd && (window == m_hWnd || platform::IsChild(m_hWnd, window))) return true;
        if (m_hWndPopup && window == m_hWndPopup) return true;
        if (m_hWndPopupHost && window == m_hWndPopupHost) return true;
        if (m_spPopupControl && window == m_spPopupControl->GetControlWindow()) return true;
    }
    return false;
}

void CKXJGenCtrl::SetSavedSelection(DWORD start, DWORD end) {
    m_savedSelStart = start;
    m_savedSelEnd = end;
}

bool CKXJGenCtrl::SelectAllPending() { return Shared().selectAllOnce; }

// Returns false only when there is no edit window yet. The wish for focus and the selection choice
// are then kept in the pending fields.
bool CKXJGenCtrl::FocusEditWindow(bool restoreSelection) {
    if (IsPopupOpen()) return true;
    if (m_hWndRTCHost && FocusRTCDocument()) return true;
    if (!m_hWndChild) {
        m_bPendingFocus = true;
        m_bPendingFocusRestore = restoreSelection;
        return false;
    }
    platform::SetFocus(m_hWndChild);
    if (restoreSelection && !IsCheckOrRadio(m_controlType)) {
        SharedState& shared = Shared();
        // The whole text is selected on a one-time request, or when Tab brought the focus here
        // from another field. Otherwise the selection saved at the last blur comes back. Start 0
        // with end -1 is how EM_SETSEL selects everything.
        if (shared.selectAllOnce || (shared.lastBlurred != this && shared.tabPressed)) {
            m_savedSelStart = 0;
            m_savedSelEnd = static_cast<DWORD>(-1);
            shared.selectAllOnce = false;
        }
        platform::SendMessage(m_hWndChild, EM_SETSEL, m_savedSelStart, static_cast<int32_t>(m_savedSelEnd));
    }
    // Cleared only after SetFocus above, which runs the losing field's OnChildKillFocus before it
    // returns; that method still has to see the flag.
    Shared().tabPressed = false;
    return true;
}

// Answers 0 when the owner lets Tab or Enter proceed, and for keys not dealt with here. The
// message's own id is returned when the owner stops the key or fails, and when Space has toggled a
// check box or radio button. Other keys on those two types get the complement of the id.
LRESULT CKXJGenCtrl::OnAcceleratorMessage(WPARAM key, LPARAM keyMessage, bool& handled) {
    handled = true;
    const auto id = static_cast<LRESULT>(AcceleratorMessage());
    const bool keyDown = keyMessage == WM_KEYDOWN;
    if (key == VK_TAB && keyDown) {
        // Set before the owner is called, so that a focus change made inside its Tab handler
        // already counts as tabbing.
        Shared().tabPressed = true;
        ClosePopup();
        HideListPopup();
        return FireTab(!KeyDown(VK_SHIFT)) == FIRE_PROCEED ? 0 : id;
    }
    // Enter is left alone in multi-line and rich text fields, where it belongs to the text.
    if (key == VK_RETURN && keyDown && m_controlType != CTRL_TEXTAREA && m_controlType != CTRL_RICHTEXT)
        return FireEnterKey() == FIRE_PROCEED ? 0 : id;
    if (IsCheckOrRadio(m_controlType)) {
        if (key == VK_SPACE && keyDown) {
            ToggleCheck();
            return id;
        }
        if (keyMessage == WM_KEYDOWN || keyMessage == WM_KEYUP || keyMessage == WM_SYSKEYDOWN ||
            keyMessage == WM_SYSKEYUP)
            return ~id;
    }
    return 0;
}

// A two-state box flips between checked and unchecked. A tri-state box goes from unchecked to
// checked to indeterminate and back to unchecked. A radio button can only be switched on. In a
// read-only field OnChildMessage swallows the BM_SETCHECK sent here, so the state stays as it was
// and the field is not marked dirty.
void CKXJGenCtrl::ToggleCheck() {
    if (!m_hWndChild) return;
    if (m_controlType == CTRL_CHECKBOX) {
        const auto state = static_cast<WPARAM>(platform::SendMessage(m_hWndChild, BM_GETCHECK, 0, 0));
        WPARAM next = state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (m_bTriState)
            next = state == BST_UNCHECKED ? BST_CHECKED
                   : state == BST_CHECKED ? BST_INDETERMINATE
                                          : BST_UNCHECKED;
        platform::SendMessage(m_hWndChild, BM_SETCHECK, next, 0);
    } else {
        platform::SendMessage(m_hWndChild, BM_SETCHECK, BST_CHECKED, 0);
    }
    if (!m_bReadOnly) m_bDirty = true;
}

// Window procedure for the child windows. Messages for the drop list and the popup control are
// handed over first. For the rest, a case that breaks goes on to the previous procedure, while one
// that returns keeps the message from it or has already called it.
LRESULT CKXJGenCtrl::OnChildMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == m_hWndDropList && hwnd) return OnDropListMessage(hwnd, message, wParam, lParam);
    if (m_spPopupControl && hwnd == m_spPopupControl->GetControlWindow())
        return OnPopupWindowMessage(hwnd, message, wParam, lParam);
    const bool isRadio =
        std::find(m_radioButtons.begin(), m_radioButtons.end(), hwnd) != m_radioButtons.end();
    if (message == AcceleratorMessage()) return OnChildAccelerator(hwnd, wParam, lParam);
    switch (message) {
        case WM_TIMER:
            if (wParam == kFocusTimer) {
                // The timer is meant to fire once, so it is killed first. The edit window gets the
                // focus only if the control's own window still has it; by now the user may have
                // moved on.
                platform::KillTimer(hwnd, kFocusTimer);
                if (platform::GetFocus() == m_hWnd) FocusEditWindow(true);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            return OnChildSetFocus(hwnd, wParam, lParam);
        case WM_KILLFOCUS:
            return OnChildKillFocus(hwnd, wParam, lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (wParam == VK_ESCAPE && m_controlType == CTRL_TEXTAREA) return 0;
            break;
        case WM_LBUTTONDOWN:
            if (m_dblClickTime) {
                // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0
                // to 0x10 it gives 0x20, or 32 ms.
                const uint32_t elapsed = platform::GetTickCount() - *m_dblClickTime;
                // Reset whether or not the press was in time, so one arming serves one press at
                // most.
                m_dblClickTime.reset();
                if (elapsed < platform::GetDoubleClickTime()) {
                    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                    platform::ClientToScreen(hwnd, &point);
                    FireDoubleClick(point);
                }
            }
            break;
        case WM_LBUTTONDBLCLK: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            platform::ClientToScreen(hwnd, &point);
            FireDoubleClick(point);
            break;
        }
        case WM_CONTEXTMENU:
            // Holding Ctrl and Alt skips the owner's handler and goes straight to the window's own
            // menu. Only a stopped event suppresses that menu; a failed one lets it appear.
            if (!(KeyDown(VK_CONTROL) && KeyDown(VK_MENU)) && FireContextMenu(lParam) == FIRE_STOPPED)
                return 0;
            break;
        case BM_SETCHECK:
            if (IsCheckOrRadio(m_controlType)) {
                if (m_bReadOnly) return 0;
                m_bCheckChanged = true;
                if (isRadio && wParam == BST_CHECKED) {
                    // The previous procedure runs first so that the button is already checked when
                    // OnRadioClicked reads the value for recording.
                    const LRESULT result = CallPreviousProc(hwnd, message, wParam, lParam);
                    OnRadioClicked(hwnd);
                    return result;
                }
            }
            break;
        case WM_PAINT:
            if (m_controlType == CTRL_INKDATA || m_controlType == CTRL_INKDATA_TABLET) {
                PaintInkPicture(hwnd);
                return 0;
            }
            if (m_controlType == CTRL_SELECT && hwnd == m_hWndChild) {
                PaintSelectText(hwnd);
                return 0;
            }
            break;
        case WM_ERASEBKGND: {
            RECT client;
            platform::GetClientRect(hwnd, &client);
            platform::FillRect(reinterpret_cast<HDC>(wParam), &client, BackgroundBrush());
            // A nonzero answer tells the system that the background is done and needs no further
            // erasing.
            return 1;
        }
        default:
            break;
    }
    return CallPreviousProc(hwnd, message, wParam, lParam);
}

// Makes the checked button the current child, so that later focus and key handling go to it, and
// keeps its zero-based position in the group. A read-only field, or a button outside the group,
// changes nothing.
void CKXJGenCtrl::OnRadioClicked(HWND button) {
    if (m_bReadOnly) return;
    auto it = std::find(m_radioButtons.begin(), m_radioButtons.end(), button);
    if (it == m_radioButtons.end()) return;
    m_hWndChild = button;
    m_checkedRadio = static_cast<int>(it - m_radioButtons.begin());
    VARIANT_BOOL recording = VARIANT_FALSE;
    if (AutomationSetUp() && SUCCEEDED(m_spApp->IsRecording(&recording)) && recording == VARIANT_TRUE)
        Record(REQID_SELECTLOVITEM, {u"SelectRBOption", GetValueText()});
}

// The previous procedure sees the key first, and its answer stands unless Down starts a pick.
LRESULT CKXJGenCtrl::OnChildAccelerator(HWND hwnd, WPARAM key, LPARAM keyMessage) {
    LRESULT answer = CallPreviousProc(hwnd, AcceleratorMessage(), key, keyMessage);
    if (keyMessage != WM_KEYDOWN && keyMessage != WM_SYSKEYDOWN) return answer;
    POINT cursor;
    platform::GetCursorPos(&cursor);
    // Makes the window under the pointer choose its cursor again, as if the mouse had moved there.
    // WM_SETCURSOR carries the hit-test code in the low word and the mouse message in the high
    // word.
    if (HWND under = platform::WindowFromPoint(cursor)) {
        const LRESULT hit = platform::SendMessage(under, WM_NCHITTEST, 0, MAKELPARAM(cursor.x, cursor.y));
        platform::PostMessage(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                              MAKELPARAM(hit, WM_MOUSEMOVE));
        // The hit test takes screen coordinates but WM_MOUSEMOVE takes client ones, hence the
        // converted copy.
        POINT client = cursor;
        platform::ScreenToClient(under, &client);
        platform::PostMessage(under, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    }
    const bool canPick = HasPopupControl(m_controlType) || m_controlType == CTRL_TIME ||
                         m_controlType == CTRL_COMBO || m_controlType == CTRL_SELECT ||
                         m_controlType == CTRL_PICKLIST || m_controlType == CTRL_MVG ||
                         m_controlType == CTRL_EDFIELD;
    // Down without Ctrl acts like a click on the drop button for types that offer a choice. The
    // key counts as handled whatever the owner answers, so it does not also move the caret.
    if (key == VK_DOWN && !KeyDown(VK_CONTROL) && canPick && m_controlType != CTRL_TEXTAREA) {
        if (!IsPopupOpen()) platform::SetFocus(m_hWndChild);
        if (FirePick() == FIRE_PROCEED) OpenPopupAfterPick();
        return static_cast<LRESULT>(AcceleratorMessage());
    }
    return answer;
}

// With an owner set, the popup opens by itself only if m_bAutoPopup is on; with none, nobody else
// could open it. A combo or select field also needs at least one display value, since its list
// would be empty otherwise.
void CKXJGenCtrl::OpenPopupAfterPick() {
    if (!(m_bAutoPopup || !m_spOwner) || IsPopupOpen()) return;
    // The owner that answered the pick may have taken the field out of its page, which hides it.
    if (!m_hWnd || !platform::IsWindowVisible(m_hWnd)) return;
    if (m_controlType == CTRL_COMBO || m_controlType == CTRL_SELECT) {
        if (!m_displayValues.empty()) OpenPopup();
    } else if (HasPopupControl(m_controlType) || m_controlType == CTRL_TEXTAREA) {
        if (CanOpenPopup()) OpenPopup();
    }
}

// Tells a real arrival from a return. Only an arrival with no popup open fires the focus event,
// removes the watermark and sets up the input method.
LRESULT CKXJGenCtrl::OnChildSetFocus(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    platform::KillTimer(hwnd, kFocusTimer);
    if (m_controlType == CTRL_INKDATA || m_controlType == CTRL_INKDATA_TABLET) {
        m_savedBorderColor = m_borderColor;
        // The usual colour is kept in m_savedBorderColor, and OnChildKillFocus puts it back.
        m_borderColor = 0x000000;
        InvalidateControl();
    }
    SharedState& shared = Shared();
    // Another field has refused its blur and is about to take the focus back, so this arrival is
    // dropped without an event. The IsWindow test keeps the marker of a destroyed window from
    // blocking focus for good.
    if (shared.refocusMarker && shared.refocusMarker != hwnd && platform::IsWindow(shared.refocusMarker))
        return 0;
    const LRESULT result = CallPreviousProc(hwnd, WM_SETFOCUS, wParam, lParam);
    // This is the return after a refused blur. The owner never accepted that the field was left,
    // so it gets no second focus event.
    if (shared.refocusMarker == hwnd) {
        shared.refocusMarker = nullptr;
        ShowEditCaret();
        return result;
    }
    if (!IsPopupOpen()) {
        FocusHostElement();
        // If another thread sent the message, it is released now rather than left waiting while
        // the owner's focus handler runs.
        if (platform::InSendMessage()) platform::ReplyMessage(1);
        FireFocus();
        if (m_bWatermarkEnabled) {
            m_shownWatermark.clear();
            // The text is emptied only when the field holds no value or display text of its own,
            // so that what goes is the watermark and not the user's data.
            if (m_value.empty() && m_displayText.empty() && m_pickOnlyDisplayText.empty() && m_hWndChild)
                WriteChildText(u"", false);
        }
        // Comes after FireFocus, so an input method the owner sets in its focus handler applies to
        // this visit already.
        PrepareInputMethod();
    }
    ShowEditCaret();
    return result;
}

// Finishes the visit in a fixed order: save the selection, commit composed text, restore the
// watermark, record, then ask the owner. If the owner refuses, the focus is called back.
LRESULT CKXJGenCtrl::OnChildKillFocus(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    SharedState& shared = Shared();
    // Start 0 and end -1 mean the whole text. That stands when the field is left by Tab; otherwise
    // EM_GETSEL overwrites both with the real selection.
    m_savedSelStart = 0;
    m_savedSelEnd = static_cast<DWORD>(-1);
    shared.lastBlurred = this;
    if (!shared.tabPressed && !IsCheckOrRadio(m_controlType))
        platform::SendMessage(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&m_savedSelStart),
                              reinterpret_cast<LPARAM>(&m_savedSelEnd));
    const auto gaining = reinterpret_cast<HWND>(wParam);
    // Moving between buttons of the same radio group does not leave the field, so neither the blur
    // event nor the recording takes place.
    if (m_controlType == CTRL_RADIO &&
        std::find(m_radioButtons.begin(), m_radioButtons.end(), gaining) != m_radioButtons.end())
        return 0;
    if (m_controlType == CTRL_CHECKBOX && m_bHighlighted) InvalidateControl();
    if (m_controlType == CTRL_INKDATA || m_controlType == CTRL_INKDATA_TABLET) {
        m_borderColor = m_savedBorderColor;
        InvalidateControl();
    }
    // Must come before the value is read, because text still being composed is not yet part of the
    // edit window's content.
    CommitImeComposition();
    GetValueText();
    if (m_bWatermarkEnabled && m_value.empty() && m_shownWatermark.empty()) {
        WriteChildText(m_watermarkText, false);
        m_shownWatermark = m_watermarkText;
    }
    if (AutomationSetUp()) {
        if (m_controlType != CTRL_SELECT) RecordValue();
        Record(REQID_CLEARFOCUS);
    }
    if (!IsPopupOpen()) {
        // The focus is already on its way back to another field, so this loss is passed on without
        // asking the owner.
        if (shared.refocusMarker && shared.refocusMarker != hwnd && platform::IsWindow(shared.refocusMarker))
            return CallPreviousProc(hwnd, WM_KILLFOCUS, wParam, lParam);
        const FireResult result = FireBlur();
        // A failed call refuses the blur just as a stopped one does. A popup window that is
        // closing overrides both, as holding on to the focus there would be pointless.
        if (result != FIRE_PROCEED && !PopupBeingClosed()) {
            RefuseBlur();
            return 0;
        }
    }
    return CallPreviousProc(hwnd, WM_KILLFOCUS, wParam, lParam);
}

// The focus is taken back once the change under way has ended: the child (or the open drop list) asks for
// it again through posted messages, and the refocus marker keeps that return from counting as a new
// arrival.
void CKXJGenCtrl::RefuseBlur() {
    m_popupOpenTime = platform::GetTickCount();
    m_bBlurRefused = true;
    // OnChildSetFocus compares against this window to recognise the return and clears the marker
    // when it comes.
    Shared().refocusMarker = m_hWndChild;
    if (m_hWndDropList && platform::IsWindowVisible(m_hWndDropList)) {
        platform::PostMessage(m_hWndDropList, WM_ACTIVATE, WA_ACTIVE, 0);
        platform::PostMessage(m_hWndDropList, WM_SETFOCUS, 0, 0);
    } else {
        // The child's activation goes with the refocus, which looks first whether the field is still on
        // show.
        platform::PostMessage(m_hWnd, kRefocusMessage, 0, 0);
    }
}

// With no client site or top-level window the answer is false, so the owner's refusal stands.
bool CKXJGenCtrl::PopupBeingClosed() const {
    if (!m_spClientSite) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"Couldn't get the service provider");
        return false;
    }
    const HWND top = CKXAxUtil::GetTopLevelBrowserHWND(m_spClientSite.Get());
    if (!top) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"Couldn't get the service provider");
        return false;
    }
    // Every bit of the mask has to be present. User data of 0x2D688 lacks only the bit 0x100000,
    // yet the masked result differs from the mask and the answer is false.
    if ((platform::GetWindowLongPtr(top, GWL_USERDATA) & kClosingPopupMask) != kClosingPopupMask)
        return false;
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"Ignoring Events becuase POPUP is being closed");
    return true;
}

// A press only arms the drop or strip button; the action waits for OnLButtonUp. The double click
// armed by SetUpDblClick is completed here when the press lands outside the child.
void CKXJGenCtrl::OnLButtonDown(POINT point) {
    if (m_bDropButtonShown && OverDropButton(point)) {
        m_bDropPressed = true;
        m_pressPoint = point;
    }
    // The right and bottom edges are outside: with left 100 and right 116, x = 115 hits and x =
    // 116 misses.
    if (m_bTextOnly && !m_bReadOnly && point.x >= m_rcStripButton.left && point.x < m_rcStripButton.right &&
        point.y >= m_rcStripButton.top && point.y < m_rcStripButton.bottom)
        m_bStripPressed = true;
    if (m_dblClickTime) {
        const uint32_t elapsed = platform::GetTickCount() - *m_dblClickTime;
        m_dblClickTime.reset();
        if (elapsed < platform::GetDoubleClickTime()) {
            POINT screen = point;
            platform::ClientToScreen(m_hWnd, &screen);
            FireDoubleClick(screen);
        }
    }
}

void CKXJGenCtrl::OnLButtonUp(POINT point) {
    if (m_bStripPressed && !m_bReadOnly) {
        m_bStripPressed = false;
        OnStripButtonReleased();
    }
    m_bStripPressed = false;
    if (!m_bDropPressed) return;
    m_bDropPressed = false;
    // Letting go away from the button cancels the click. The pressed flag is already cleared, so
    // nothing stays armed.
    if (!OverDropButton(point)) return;
    // Focus moves before the pick, so the owner gets the field's focus event ahead of the pick
    // event.
    if (m_hWndChild && platform::GetFocus() != m_hWndChild) platform::SetFocus(m_hWndChild);
    const FireResult result = FirePick();
    // Taken up by the next FocusEditWindow that restores a selection, which then selects the whole
    // text once.
    if (result == FIRE_PROCEED && m_controlType == CTRL_MVG) Shared().selectAllOnce = true;
    if (result != FIRE_PROCEED) return;
    if (!IsPopupOpen()) Record(REQID_SHOWPOPUPAPPLET);
    OpenPopupAfterPick();
}

void CKXJGenCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    SharedState& shared = Shared();
    // Looked up on the first command and then shared. The fallback text is stored as well, so a
    // failed lookup is not repeated.
    if (shared.userAgent.empty()) {
        platform::ComPtr<IKXApp> app;
        BSTR agent;
        if (GetAxApp(app.Receive()) && SUCCEEDED(app->GetUserAgentName(&agent)) && !agent.IsEmpty())
            shared.userAgent = agent.Text();
        else
            shared.userAgent = u"User Agent Unknown";
    }
    const WORD id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    const auto from = reinterpret_cast<HWND>(lParam);
    if (id == kDropButtonId && code == BN_CLICKED) {
        if (!IsPopupOpen() && m_hWndChild) platform::SetFocus(m_hWndChild);
        FirePick();
        return;
    }
    const bool fromChild =
        from && (from == m_hWndChild ||
                 std::find(m_radioButtons.begin(), m_radioButtons.end(), from) != m_radioButtons.end());
    if (fromChild && (code == EN_CHANGE || code == BN_CLICKED) && !m_bReadOnly &&
        m_controlType != CTRL_RICHTEXT) {
        m_bDirty = true;
        // The control's own writes raise EN_CHANGE too. m_bSettingText marks them, so that only a
        // change from elsewhere throws away the display text, which no longer matches it.
        if (!m_bSettingText) m_displayText.clear();
    }
    if (id == kTextareaEditId && (code == EN_CHANGE || code == EN_VSCROLL)) UpdateScrollBar();
}

// Only activation matters, and focus already inside the control is left alone, since moving it to
// the outer window would take it from the edit window.
HRESULT CKXJGenCtrl::OnFrameWindowActivate(bool activate) {
    if (!activate || !m_hWnd) return S_OK;
    const HWND focus = platform::GetFocus();
    if (focus && (focus == m_hWnd || platform::IsChild(m_hWnd, focus))) return S_OK;
    const platform::CallHold hold(this);  // the focus fires the field's events to its owner
    platform::SetFocus(m_hWnd);
    return S_OK;
}

// S_OK says that the key was used here and S_FALSE leaves it to the page. Rich text fields with a
// live document have their own translation.
HRESULT CKXJGenCtrl::TranslateAccelerator(MSG* message) {
    if (!message) return E_POINTER;
    if (m_controlType == CTRL_RICHTEXT && m_spRTCDocument && m_spRTCDocWindow && m_spRTCBrowser)
        return TranslateRTCAccelerator(*message);
    if (message->message != WM_KEYDOWN && message->message != WM_KEYUP) return S_FALSE;
    // The editing keys belong to the child window, not to the page around it.
    const WPARAM key = message->wParam;
    // Holding Alt gives any key that arrives here to the child window.
    bool childKey = KeyDown(VK_MENU);
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_DELETE:
            childKey = true;
            break;
        // Insert alone stays with the page; with Ctrl or Shift it is the older shortcut for copy
        // or paste.
        case VK_INSERT:
            childKey = childKey || KeyDown(VK_CONTROL) || KeyDown(VK_SHIFT);
            break;
        // For letters the virtual key code equals the capital's character code, so these cases
        // match whether or not Shift is down.
        case 'C':
        case 'V':
        case 'X':
        case 'Z':
            childKey = childKey || KeyDown(VK_CONTROL);
            break;
        default:
            break;
    }
    // IsDialogMessage has already dispatched the message when it returns true, so S_OK also keeps
    // the caller from sending it a second time.
    return childKey && m_hWnd && platform::IsDialogMessage(m_hWnd, message) ? S_OK : S_FALSE;
}
