/*
 * Passes the control's events to the owner set by SetCallbackInterface and turns its answer into
 * proceed, stopped or failed. The Fire methods check their conditions, record the action where one
 * is wanted, pack the data into a VARIANT and end in FireControlEvent, which makes the call. They
 * share m_busyMask, which holds a bit for an event while its call runs. An event raised again from
 * inside its own handler is therefore answered as proceed without a second call, except for
 * FireNewDate, which does not test the mask.
 */
#include <utility>

#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"
#include "platform/ui/input.h"

using namespace fieldctrl_detail;

namespace {

// Event 1 gets bit 0 and event 2 bit 1; event 0 wraps round to bit 31. Two values that are 32
// apart would share a bit and block each other.
uint32_t BusyBit(EVENTTYPE event) { return 1u << ((static_cast<uint32_t>(event) + 31u) % 32u); }

// Two VT_I4 values in a VT_ARRAY of VARIANTs.
VARIANT PairVariant(int32_t first, int32_t second) {
    SAFEARRAY array(VT_VARIANT, 2);
    array.PutElement({0}, VARIANT(first));
    array.PutElement({1}, VARIANT(second));
    return VARIANT(std::move(array));
}

}  // namespace

HRESULT CKXJGenCtrl::SetCallbackInterface(IKXControlUI* callback, int16_t callbackId) {
    if (!callback) return (KX_ASSERT_FAILED(), E_INVALIDARG);
    KX_ASSERT(!m_spOwner);
    m_spOwner = callback;
    m_callbackId = static_cast<uint16_t>(callbackId);
    return S_OK;
}

HRESULT CKXJGenCtrl::ClearCallbackInterface() {
    KX_ASSERT(m_spOwner);
    // The marker is shared between controls. Left pointing at this child, it would make
    // OnChildSetFocus in other fields ignore their focus for as long as the window exists.
    if (m_hWndChild && Shared().refocusMarker == m_hWndChild) Shared().refocusMarker = nullptr;
    m_spOwner.Reset();
    m_callbackId = 0;
    return S_OK;
}

bool CKXJGenCtrl::Busy(EVENTTYPE event) const { return (m_busyMask & BusyBit(event)) != 0; }

FireResult CKXJGenCtrl::FireControlEvent(EVENTTYPE event, VARIANT data) {
    const uint32_t bit = BusyBit(event);
    m_busyMask |= bit;
    FireResult result = FIRE_PROCEED;
    // The owner may let go of the control while it handles the event.
    const platform::CallHold hold(this);
    // The local reference keeps the owner alive through the call even if its handler runs
    // ClearCallbackInterface, which resets m_spOwner. Without an owner the result stays proceed.
    platform::ComPtr<IKXControlUI> owner = m_spOwner;
    if (owner) {
        VARIANT_BOOL answer = VARIANT_FALSE;
        const HRESULT hr = owner->OnControlEvent(event, data, static_cast<int16_t>(m_callbackId), &answer);
        // Success codes other than S_OK, such as S_FALSE, count as a failure too.
        if (hr != S_OK) {
            result = FIRE_FAILED;
        } else {
            // VARIANT_TRUE is -1, which is 0xFFFF as an unsigned 16-bit value. An answer of 1 is
            // not equal to it and so stops the event.
            result = (static_cast<uint16_t>(answer) == 0xFFFF) ? FIRE_PROCEED : FIRE_STOPPED;
        }
    }
    m_busyMask &= ~bit;
    data.Clear();
    return result;
}

FireResult CKXJGenCtrl::FireBlur() {
    if (!EventsEnabled() || Busy(EVENT_ONBLUR) || m_bCreatingPopup) return FIRE_PROCEED;
    return FireControlEvent(EVENT_ONBLUR, VARIANT());
}

FireResult CKXJGenCtrl::FireCallZor(const VARIANT& request) {
    if (Busy(EVENT_ONCALLZOR)) return FIRE_PROCEED;
    return FireControlEvent(EVENT_ONCALLZOR, request);
}

FireResult CKXJGenCtrl::FireContextMenu(LPARAM screenPoint) {
    if (Busy(EVENT_ONCONTEXTMENU)) return FIRE_PROCEED;
    const auto packed = static_cast<uintptr_t>(screenPoint);
    return FireControlEvent(EVENT_ONCONTEXTMENU, PairVariant(LOWORD(packed), HIWORD(packed)));
}

FireResult CKXJGenCtrl::FireEditField() {
    if (Busy(EVENT_ONEDITFIELD)) return FIRE_PROCEED;
    return FireControlEvent(EVENT_ONEDITFIELD, VARIANT());
}

FireResult CKXJGenCtrl::FireEnterKey() {
    if (!EventsEnabled() || Busy(EVENT_ONENTERKEY)) return FIRE_PROCEED;
    const HCURSOR previous = platform::SetCursor(platform::LoadCursor(platform::IDC_WAIT));
    FireRecorderEvent(REQID_ENTER_KEY);
    const FireResult result = FireControlEvent(EVENT_ONENTERKEY, VARIANT());
    FireRecorderEvent(REQID_ENTER_KEY_END);
    platform::SetCursor(previous);
    return result;
}

FireResult CKXJGenCtrl::FireFocus() {
    if (!EventsEnabled() || Busy(EVENT_ONFOCUS)) return FIRE_PROCEED;
    Record(REQID_SETFOCUS);
    return FireControlEvent(EVENT_ONFOCUS, VARIANT());
}

FireResult CKXJGenCtrl::FireListSelect() {
    if (!EventsEnabled() || Busy(EVENT_ONLBSELECT)) return FIRE_PROCEED;
    return FireControlEvent(EVENT_ONLBSELECT, VARIANT());
}

FireResult CKXJGenCtrl::FirePick() {
    if (!EventsEnabled() || Busy(EVENT_ONPICK)) return FIRE_PROCEED;
    // The range test relies on the order of the control type constants; a type inserted between
    // these two is recorded as well.
    if ((m_controlType >= CTRL_NUMBER && m_controlType <= CTRL_TEXTAREA) || m_controlType == CTRL_RICHTEXT)
        Record(REQID_SHOWPOPUP);
    return FireControlEvent(EVENT_ONPICK, VARIANT());
}

FireResult CKXJGenCtrl::FireTab(bool forward) {
    if (!EventsEnabled() || Busy(EVENT_ONTAB)) return FIRE_PROCEED;
    return FireControlEvent(EVENT_ONTAB, VARIANT(platform::ToVariantBool(forward)));
}

FireResult CKXJGenCtrl::FireDoubleClick(POINT screenPoint) {
    if (Busy(EVENT_ONDBLCLKROW)) return FIRE_PROCEED;
    FireRecorderEvent(REQID_DOUBLE_CLICK);
    // The vertical coordinate goes first here, while FireContextMenu puts the horizontal one
    // first.
    return FireControlEvent(EVENT_ONDBLCLKROW, PairVariant(static_cast<int32_t>(screenPoint.y),
                                                           static_cast<int32_t>(screenPoint.x)));
}

FireResult CKXJGenCtrl::FireNewDate(const VARIANT& data) { return FireControlEvent(EVENT_NEWDATE, data); }
