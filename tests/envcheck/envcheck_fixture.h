// The machine a browser-check test runs on: an in-memory registry seeded as Internet Explorer describes its
// options and zones, Windows XP facts, a table of system-file versions, the security zones with their
// manager, a headless window system whose user a test scripts, and an application that answers with
// localised texts "<key>" (or the texts a test sets) and records its alerts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "envcheck/cenvchk.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/kernel/os_version.h"
#include "platform/kernel/version_info.h"
#include "platform/page/security_zones.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"

namespace envchecktest {

inline constexpr char16_t kSystemFolder[] = u"/win/system32";
inline constexpr char16_t kAdvancedOptions[] = u"SOFTWARE\\Microsoft\\Internet Explorer\\AdvancedOptions\\";
inline constexpr char16_t kSecurityOptions[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\SO\\";
inline constexpr char16_t kIeMain[] = u"Software\\Microsoft\\Internet Explorer\\Main";
inline constexpr char16_t kZones[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\";

class FakeApp final : public IAxEnvCheckApp {
public:
    std::u16string GetPageURL() const override { return pageUrl; }
    int AlertMessage(std::u16string_view text, int /*type*/) override {
        alerts.emplace_back(text);
        return 1;
    }
    HWND GetBrowserWindowHandle() override { return nullptr; }
    std::u16string LookupLocalString(std::u16string_view key) override {
        const auto it = texts.find(std::u16string(key));
        return it != texts.end() ? it->second : u"<" + std::u16string(key) + u">";
    }

    std::u16string pageUrl = u"http://crm.example.com/callcenter/start.zor";
    std::map<std::u16string, std::u16string> texts;
    std::vector<std::u16string> alerts;
};

class EnvCheckTest : public ::testing::Test {
protected:
    EnvCheckTest();

    // Registry seeding.
    void SetString(HKEY root, std::u16string_view path, std::u16string_view name, std::u16string_view text);
    void SetDword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value);
    std::u16string ReadString(HKEY root, std::u16string_view path, std::u16string_view name);
    // A missing value or key reads as nullopt.
    std::optional<DWORD> ReadDword(HKEY root, std::u16string_view path, std::u16string_view name);

    // Internet Explorer's description of an advanced option checked by "yes" in HKCU ...\Main, and the
    // option's current value there.
    void DescribeOption(std::u16string_view option, std::u16string_view caption,
                        std::u16string_view valueName, std::u16string_view current);
    // A zone setting's description with the options QUERY (1, "Prompt"), ALLOW (0, "Enable") and DISABLE
    // (3, "Disable") and the current value of the setting in the Internet zone (3).
    void DescribeZoneSetting(std::u16string_view setting, std::u16string_view caption,
                             std::u16string_view valueName, DWORD current);
    // A system file whose version resource states the version in its fixed block and (with the
    // translation 0409/04B0) as ProductVersion.
    void SetFileVersion(std::u16string_view file, std::u16string_view productVersion, uint16_t a, uint16_t b,
                        uint16_t c, uint16_t d);
    void SetBrowserVersion(std::u16string_view version);

    platform::Registry registry_;
    platform::ScopedRegistry scopedRegistry_{registry_};
    platform::OsVersion windowsXp_ = [] {
        platform::OsVersion xp;
        xp.major = 5;
        xp.minor = 1;
        xp.build = 2600;
        xp.platformId = VER_PLATFORM_WIN32_NT;
        xp.systemFolder = kSystemFolder;
        return xp;
    }();
    platform::ScopedOsVersion scopedOs_{windowsXp_};
    platform::FileVersions files_;
    platform::ScopedFileVersions scopedFiles_{files_};
    platform::SecurityZones zones_;
    platform::ScopedSecurityZones scopedZones_{zones_};
    platform::ScopedClassRegistration securityManager_{CLSID_InternetSecurityManager, u"",
                                                       platform::CreateInternetSecurityManager};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    FakeApp app_;
};

}  // namespace envchecktest
