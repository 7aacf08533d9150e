// IAxClientFactory: how the application creates the objects of the layers above it (views, history
// manager, layout handler, navigation-control manager, browser check, business object, services) and
// reaches the locale object behind its COM interface. The module installs the one factory at start-up,
// before any page creates an application; unit tests install fakes. Objects of a layer above that are COM
// classes (the command manager, the locale, the timer) are created by class id instead.
#pragma once

#include <functional>
#include <memory>

class CKXAxApp;
class CKXAxPropertySet;
class IAxBusObj;
class IAxEnvCheck;
class IAxHistMgr;
class IAxLayoutHandler;
class IAxLocaleObject;
class IAxNavCtrlMgr;
class IAxService;
class IAxView;
struct IAxLocale;

class IAxClientFactory {
public:
    virtual ~IAxClientFactory() = default;

    // An empty main view of the application (no applets, main-view flag true, layout cache id -1).
    virtual std::unique_ptr<IAxView> CreateView(CKXAxApp& app) = 0;
    virtual std::unique_ptr<IAxHistMgr> CreateHistMgr(CKXAxApp& app) = 0;
    // A layout handler with a view-layout cache of `cacheSize` entries (a size below 1 becomes 1).
    virtual std::unique_ptr<IAxLayoutHandler> CreateLayoutHandler(CKXAxApp& app, int cacheSize) = 0;
    virtual std::unique_ptr<IAxNavCtrlMgr> CreateNavCtrlMgr(CKXAxApp& app) = 0;
    // A browser check over the settings of the object-info child "chc".
    virtual std::unique_ptr<IAxEnvCheck> CreateEnvCheck(CKXAxApp& app, const CKXAxPropertySet& settings) = 0;
    virtual std::unique_ptr<IAxBusObj> CreateBusObj(CKXAxApp& app) = 0;
    // A service with a use count of 1 and the default name.
    virtual std::unique_ptr<IAxService> CreateService(CKXAxApp& app) = 0;
    // The client object behind a locale COM object (borrowed: valid while the COM object lives); null
    // when the object is not the client's locale.
    virtual IAxLocaleObject* GetLocaleObject(IAxLocale* locale) = 0;
};

// The installed factory; null before the module installs one.
IAxClientFactory* GetAxClientFactory();
// Installs the factory (null removes it); the caller keeps it alive while applications use it.
void SetAxClientFactory(IAxClientFactory* factory);

// The factory the module installs: each layer's registration function fills the creators of the classes
// it owns, and a creator not filled yet makes nothing (the application reports the missing object).
class ComposedClientFactory final : public IAxClientFactory {
public:
    std::function<std::unique_ptr<IAxView>(CKXAxApp&)> createView;
    std::function<std::unique_ptr<IAxHistMgr>(CKXAxApp&)> createHistMgr;
    std::function<std::unique_ptr<IAxLayoutHandler>(CKXAxApp&, int)> createLayoutHandler;
    std::function<std::unique_ptr<IAxNavCtrlMgr>(CKXAxApp&)> createNavCtrlMgr;
    std::function<std::unique_ptr<IAxEnvCheck>(CKXAxApp&, const CKXAxPropertySet&)> createEnvCheck;
    std::function<std::unique_ptr<IAxBusObj>(CKXAxApp&)> createBusObj;
    std::function<std::unique_ptr<IAxService>(CKXAxApp&)> createService;
    std::function<IAxLocaleObject*(IAxLocale*)> getLocaleObject;

    std::unique_ptr<IAxView> CreateView(CKXAxApp& app) override;
    std::unique_ptr<IAxHistMgr> CreateHistMgr(CKXAxApp& app) override;
    std::unique_ptr<IAxLayoutHandler> CreateLayoutHandler(CKXAxApp& app, int cacheSize) override;
    std::unique_ptr<IAxNavCtrlMgr> CreateNavCtrlMgr(CKXAxApp& app) override;
    std::unique_ptr<IAxEnvCheck> CreateEnvCheck(CKXAxApp& app, const CKXAxPropertySet& settings) override;
    std::unique_ptr<IAxBusObj> CreateBusObj(CKXAxApp& app) override;
    std::unique_ptr<IAxService> CreateService(CKXAxApp& app) override;
    IAxLocaleObject* GetLocaleObject(IAxLocale* locale) override;
};
