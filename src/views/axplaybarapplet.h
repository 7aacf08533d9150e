// CKXAxPlaybarApplet: the applet that shows the buttons of a guided task. It adds deferred posting: when
// the user leaves another applet of the view for the playbar, that applet's pending edits are not sent at
// once but remembered, and sent just before a task method that needs them (or when the user moves on to
// another applet), so that one click on "Next" sends the edits and then the navigation.
#pragma once

#include <string>
#include <string_view>

#include "views/axapplet.h"

class CKXAxPlaybarApplet final : public CKXAxApplet {
public:
    explicit CKXAxPlaybarApplet(CKXAxApp& app);
    ~CKXAxPlaybarApplet() override;

    bool IsPlaybarApplet() override { return true; }
    bool DoInvokeMethod(std::u16string_view method, CKXAxPropertySet& input) override;
    void DoProcessObjectChildPropSet(CKXAxPropertySet& child) override;
    bool DoSetAppletActive(bool bActive, CKXAxApplet* other) override;
    void SetAppletToDelayPost(CKXAxApplet* applet) override;

    // The applet whose edits wait for a playbar method; one for the whole process, null when none.
    static CKXAxApplet* GetAppletToDelayPost();
    // Called by every applet as it dies, so that a destroyed applet is never posted.
    static void ForgetAppletToDelayPost(const CKXAxApplet* applet);

private:
    // Method name -> whether the remembered applet is posted before it ("mpc").
    CKXAtlMapStringToBool m_postFirstMap;
};
