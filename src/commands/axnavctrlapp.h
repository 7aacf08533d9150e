// The navigation controls' link to the application: CKXAxNavCtrlApp answers IAxNavCtrlApp from the
// application object, and the command layer's creator of the navigation-control manager builds the
// manager over it.
#pragma once

#include <string>
#include <string_view>

#include "app/axclientfactory.h"
#include "commands/axnavctrlmgr.h"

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

namespace commands {

// Installs the creator of the navigation-control manager into the module's client factory; the manager
// makes its predefined-query object (CKXAxPDQ) on first use.
void RegisterClientFactory(ComposedClientFactory& factory);

}  // namespace commands
