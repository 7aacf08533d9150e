// CKXAxToggle: an applet's toggle, the drop-down in the page with which the user switches the applet
// between the variants the web engine offers for it. The applet makes it from its object info and owns
// it; the toggle fills a native field control shown as a "select" box with the variants, shows the
// selected one, and sends "ToggleTo" with the chosen sequence number when the user picks another one.
#pragma once

#include <cstdint>
#include <string>

#include "app/iaxcontrolowner.h"
#include "foundation/axobjectbase.h"
#include "foundation/axprops.h"
#include "foundation/kxatlcoll.h"
#include "foundation/typelib/ikxjgenctrl.h"
#include "platform/com/com_ptr.h"

class CKXAxApp;
class CKXAxApplet;

class CKXAxToggle final : public CKXAxObjectBase, public IAxControlEventReceiver {
public:
    CKXAxToggle(CKXAxApp& app, CKXAxApplet* applet);
    ~CKXAxToggle() override;

    // A "ti" set: the variants ("tis", string-cache indices), the selected one ("ts") and the element id
    // ("tci"). A fault is reported and leaves what the keys before it gave.
    void ProcessObjectInfo(CKXAxPropertySet& info);
    // Binds the native control of the applet's page and fills it with the variants.
    void Bind();
    void ShowSelection();
    // Sends the variant the native control shows, unless it is the selected one already.
    HRESULT ToggleTo();
    // The native control's events, reached through the face CKXCoToggle.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* answer) override;
    bool DumpState(CKXAxPropertySet& dump);

    const std::u16string& GetId() const { return m_id; }
    int32_t GetSelectedSeq() const { return m_selectedToggleSeq; }
    const CKXAtlStringArray& GetItems() const { return m_itemArray; }
    IKXJGenCtrl* GetControl() const { return m_spCtrl.Get(); }

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    CKXAxApp& GetAxApp() const;
    void SetAutomation();

    CKXAxApplet* m_pApplet;
    platform::ComPtr<IKXJGenCtrl> m_spCtrl;
    std::u16string m_id;
    CKXAtlStringArray m_itemArray;
    int32_t m_selectedToggleSeq = -1;
};
