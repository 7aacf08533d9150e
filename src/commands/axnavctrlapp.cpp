/*
 * Forwards the navigation controls' questions to the application object and registers the creator
 * that builds their manager over such a forwarder.
 */
#include "commands/axnavctrlapp.h"

#include <memory>

#include "app/axapp.h"

IAxObjectBaseHost* CKXAxNavCtrlApp::GetObjectHost() { return &m_app; }

std::u16string CKXAxNavCtrlApp::LookupCachedString(std::u16string_view index) {
    return m_app.LookupCachedString(index);
}

void CKXAxNavCtrlApp::AddStandardRPCArgs(CKXAxPropertySet& request) { m_app.AddStandardRPCArgs(request); }

bool CKXAxNavCtrlApp::GotoView(std::u16string_view view, std::u16string_view zone, std::u16string_view url,
                               int /*flag*/) {
    return m_app.GotoView(view, zone, url, nullptr);
}

bool CKXAxNavCtrlApp::HasAutomationObject() { return m_app.HasCAS(); }

bool CKXAxNavCtrlApp::TabIconsOn() { return m_app.AreTabIconsOn(); }

namespace commands {

void RegisterClientFactory(ComposedClientFactory& factory) {
    factory.createNavCtrlMgr = [](CKXAxApp& app) -> std::unique_ptr<IAxNavCtrlMgr> {
        // The forwarder is built at once, while the query object waits until the manager calls the
        // inner lambda. Both keep only a reference to the application, so it must outlive the
        // manager.
        return std::make_unique<CKXAxNavCtrlMgr>(
            std::make_unique<CKXAxNavCtrlApp>(app),
            [&app]() -> std::unique_ptr<IAxNavPDQ> { return std::make_unique<CKXAxNavPDQ>(app); });
    };
}

}  // namespace commands
