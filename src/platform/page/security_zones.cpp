/*
 * Maps an address to its security zone. The COM object checks its arguments and asks the settings
 * in force, which parse the address and try files, addresses without a host, assigned sites and
 * the form of the host, in that order. An atomic pointer picks those settings and a mutex guards
 * the site table, so lookups and assignments may come from several threads.
 */
#include "platform/page/security_zones.h"

#include <atomic>

#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/page/url.h"

namespace platform {
namespace {

std::atomic<SecurityZones*> g_installedZones{nullptr};

bool IsLoopback(std::u16string_view host) {
    return host == u"localhost" || host == u"::1" || host == u"[::1]" || host.starts_with(u"127.");
}

class InternetSecurityManager final : public ComObject<InternetSecurityManager, IInternetSecurityManager> {
public:
    HRESULT MapUrlToZone(std::u16string_view url, DWORD* zone, DWORD flags) override {
        if (!zone) return E_POINTER;
        if (flags != 0) return E_INVALIDARG;
        DWORD found = URLZONE_INTERNET;
        if (!CurrentSecurityZones().Map(url, found)) return E_INVALIDARG;
        *zone = found;
        return S_OK;
    }
};

}  // namespace

void SecurityZones::AssignSite(std::u16string_view host, DWORD zone) {
    std::lock_guard lock(mutex_);
    sites_.insert_or_assign(ToLower(host), zone);
}

bool SecurityZones::Map(std::u16string_view url, DWORD& zone) const {
    const Url parsed = Url::Parse(url);
    if (parsed.scheme.empty()) return false;
    if (parsed.scheme == u"file") {
        zone = URLZONE_LOCAL_MACHINE;
        return true;
    }
    // An address with a scheme but no host, such as about:blank, has no site to look up.
    if (!parsed.hasAuthority || parsed.host.empty()) {
        zone = URLZONE_INTERNET;
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        if (const auto it = sites_.find(parsed.host); it != sites_.end()) {
            zone = it->second;
            return true;
        }
    }
    const bool intranet = IsLoopback(parsed.host) || parsed.host.find(u'.') == std::u16string::npos;
    zone = intranet ? URLZONE_INTRANET : URLZONE_INTERNET;
    return true;
}

SecurityZones& CurrentSecurityZones() {
    if (SecurityZones* installed = g_installedZones.load()) return *installed;
    static SecurityZones process;
    return process;
}

// Keeps only the pointer, so the installed settings must outlive their use here.
void SetCurrentSecurityZones(SecurityZones* zones) { g_installedZones.store(zones); }

HRESULT CreateInternetSecurityManager(const IID& iid, void** object) {
    return CreateInstance<InternetSecurityManager>(iid, object);
}

void RegisterInternetSecurityManager() {
    ClassRegistry::Instance().Register(CLSID_InternetSecurityManager, u"", CreateInternetSecurityManager);
}

}  // namespace platform
