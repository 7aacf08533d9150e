// The navigation controls' link to the application: CKXAxNavCtrlApp answers IAxNavCtrlApp from the
// application object, and the command layer's creator of the navigation-control manager builds the
// manager over it.
#pragma once

#include <string>
#include <string_view>

#include "app/axclientfactory.h"
#include "commands/axnavctrlmgr.h"
#include "views/axpdq.h"

class CKXAxApp;

class CKXAxNavCtrlApp final : public IAxNavCtrlApp {
public:
    explicit CKXAxNavCtrlApp(CKXAxApp& app) : m_app(app) {}

    IAxObjectBaseHost* GetObjectHost() override;
    std::u16string LookupCachedString(std::u16string_view index) override;
    void AddStandardRPCArgs(CKXAxPropertySet& request) override;
    // `flag` is the target window of the navigation: 0, the application's own view frame.
    bool GotoView(std::u16string_view view, std::u16string_view zone, std::u16string_view url,
                  int flag) override;
    bool HasAutomationObject() override;
    bool TabIconsOn() override;

private:
    CKXAxApp& m_app;
};

// The predefined-query object as the manager drives it.
class CKXAxNavPDQ final : public IAxNavPDQ {
public:
    explicit CKXAxNavPDQ(CKXAxApp& app) : m_pdq(app) {}

    void ProcessObjectInfo(CKXAxPropertySet& info) override { m_pdq.ProcessObjectInfo(info); }
    void BindControl(IHTMLDocument2* layoutDocument) override { m_pdq.BindControl(layoutDocument); }
    void SetLayoutUnloaded() override { m_pdq.OnLayoutUnloaded(); }
    HRESULT GetAutomationObject(IKXAutomation** automation) override {
        return m_pdq.GetAutomation(automation);
    }

    CKXAxPDQ& PDQ() { return m_pdq; }

private:
    CKXAxPDQ m_pdq;
};

namespace commands {

// Installs the creator of the navigation-control manager into the module's client factory; the manager
// makes its predefined-query object (CKXAxPDQ) on first use.
void RegisterClientFactory(ComposedClientFactory& factory);

}  // namespace commands
