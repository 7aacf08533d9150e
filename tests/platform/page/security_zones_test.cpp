/*
 * Asks a security manager obtained through COM which zone each address falls into. Two sites are
 * assigned by hand, and the other rows depend on the scheme and host alone. The zones and the
 * class registration are set up before CoCreateInstance asks for the manager.
 */
#include "platform/page/security_zones.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"

namespace {

TEST(SecurityZones, AddressesFallIntoTheirZones) {
    platform::SecurityZones zones;
    platform::ScopedSecurityZones scoped(zones);
    zones.AssignSite(u"CRM.Example.com", URLZONE_TRUSTED);
    zones.AssignSite(u"bad.example.net", URLZONE_UNTRUSTED);
    platform::ScopedClassRegistration manager(CLSID_InternetSecurityManager, u"",
                                              platform::CreateInternetSecurityManager);
    platform::ComPtr<IInternetSecurityManager> security;
    ASSERT_EQ(CoCreateInstance(CLSID_InternetSecurityManager, IInternetSecurityManager::kIid,
                               reinterpret_cast<void**>(security.Receive())),
              S_OK);

    struct Case {
        const char16_t* url;
        HRESULT result;
        DWORD zone;
    };
    const Case cases[] = {
        {u"file:///home/user/page.htm", S_OK, URLZONE_LOCAL_MACHINE},
        {u"http://crmserver/start.zor", S_OK, URLZONE_INTRANET},
        {u"http://localhost:8080/start.zor", S_OK, URLZONE_INTRANET},
        {u"http://127.0.0.1/start.zor", S_OK, URLZONE_INTRANET},
        {u"https://crm.example.com/callcenter", S_OK, URLZONE_TRUSTED},
        {u"http://bad.example.net/", S_OK, URLZONE_UNTRUSTED},
        {u"http://www.example.org/", S_OK, URLZONE_INTERNET},
        {u"", E_INVALIDARG, 99},
        {u"start.zor", E_INVALIDARG, 99},
    };
    for (const Case& c : cases) {
        // 99 is none of the expected zones, so the rows that expect it show a refused address
        // leaves the output untouched.
        DWORD zone = 99;
        EXPECT_EQ(security->MapUrlToZone(c.url, &zone, 0), c.result) << platform::ToUtf8(c.url);
        EXPECT_EQ(zone, c.zone) << platform::ToUtf8(c.url);
    }
    EXPECT_EQ(security->MapUrlToZone(u"http://x/", nullptr, 0), E_POINTER);
}

}  // namespace
