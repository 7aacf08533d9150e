// The browser's security zones: which zone (local machine, intranet, trusted, internet, restricted) a web
// address belongs to, as the browser decides what a page may do. The user's assignments of sites to zones
// are process-wide settings; an address without one falls to the usual rules (files are on the local
// machine, a host without dots or the loopback host is in the intranet, everything else is internet). The
// security manager answers MapUrlToZone from them and is created by class id, as a system class.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

constexpr DWORD URLZONE_LOCAL_MACHINE = 0;
constexpr DWORD URLZONE_INTRANET = 1;
constexpr DWORD URLZONE_TRUSTED = 2;
constexpr DWORD URLZONE_INTERNET = 3;
constexpr DWORD URLZONE_UNTRUSTED = 4;

struct IInternetSecurityManager : platform::Interface<IUnknown, "{5C1B2B34-8C71-4C0B-9E0C-2E4F6A1D7B01}"> {
    // The zone of the address; E_INVALIDARG for a text that is not an absolute address. `flags` must be 0.
    virtual HRESULT MapUrlToZone(std::u16string_view url, DWORD* zone, DWORD flags) = 0;
};

inline constexpr CLSID CLSID_InternetSecurityManager =
    platform::MakeGuid("{0B6F3C5E-2D4A-4E57-A1C8-7F9D3E2B6A10}");

namespace platform {

class SecurityZones {
public:
    // Puts a site (a host name, compared without regard to case) into a zone; later assignments replace
    // earlier ones.
    void AssignSite(std::u16string_view host, DWORD zone);
    // False for a text that is not an absolute address.
    bool Map(std::u16string_view url, DWORD& zone) const;

private:
    mutable std::mutex mutex_;
    std::map<std::u16string, DWORD, std::less<>> sites_;  // by lower-case host
};

SecurityZones& CurrentSecurityZones();
void SetCurrentSecurityZones(SecurityZones* zones);  // nullptr restores the process's own settings

class ScopedSecurityZones {
public:
    explicit ScopedSecurityZones(SecurityZones& zones) { SetCurrentSecurityZones(&zones); }
    ~ScopedSecurityZones() { SetCurrentSecurityZones(nullptr); }
    ScopedSecurityZones(const ScopedSecurityZones&) = delete;
    ScopedSecurityZones& operator=(const ScopedSecurityZones&) = delete;
};

// The creator of the security manager, and its registration with the class registry.
HRESULT CreateInternetSecurityManager(const IID& iid, void** object);
void RegisterInternetSecurityManager();

}  // namespace platform
