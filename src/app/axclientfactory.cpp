/*
 * Forwards every factory call to the std::function stored for it and answers null while that one
 * is empty, since calling an empty std::function would throw. Created objects pass to the caller
 * as unique_ptr, whose deletion needs the complete interface types included here.
 */
#include "app/axclientfactory.h"

#include "app/iaxbusobj.h"
#include "app/iaxenvcheck.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxservice.h"
#include "app/iaxview.h"
#include "foundation/axprops.h"

std::unique_ptr<IAxView> ComposedClientFactory::CreateView(CKXAxApp& app) {
    return createView ? createView(app) : nullptr;
}

std::unique_ptr<IAxHistMgr> ComposedClientFactory::CreateHistMgr(CKXAxApp& app) {
    return createHistMgr ? createHistMgr(app) : nullptr;
}

// The size is passed on unchanged; raising one below 1 is left to the creator.
std::unique_ptr<IAxLayoutHandler> ComposedClientFactory::CreateLayoutHandler(CKXAxApp& app, int cacheSize) {
    return createLayoutHandler ? createLayoutHandler(app, cacheSize) : nullptr;
}

std::unique_ptr<IAxNavCtrlMgr> ComposedClientFactory::CreateNavCtrlMgr(CKXAxApp& app) {
    return createNavCtrlMgr ? createNavCtrlMgr(app) : nullptr;
}

std::unique_ptr<IAxEnvCheck> ComposedClientFactory::CreateEnvCheck(CKXAxApp& app,
                                                                   const CKXAxPropertySet& settings) {
    return createEnvCheck ? createEnvCheck(app, settings) : nullptr;
}

std::unique_ptr<IAxBusObj> ComposedClientFactory::CreateBusObj(CKXAxApp& app) {
    return createBusObj ? createBusObj(app) : nullptr;
}

std::unique_ptr<IAxService> ComposedClientFactory::CreateService(CKXAxApp& app) {
    return createService ? createService(app) : nullptr;
}

// The pointer is borrowed, unlike the other results, and null does not tell a missing function
// from a foreign locale object.
IAxLocaleObject* ComposedClientFactory::GetLocaleObject(IAxLocale* locale) {
    return getLocaleObject ? getLocaleObject(locale) : nullptr;
}
