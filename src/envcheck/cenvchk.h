// CKXEnvCheck: the browser environment check that the application runs once at start-up, when the web
// engine's first object info carries check settings ("chc"). It builds the check items the settings switch
// on, learns the page's security zone and the Windows and browser versions, tests the items that apply,
// and - depending on the outcome and on a per-build flag in the user's registry - shows the check dialog,
// where the user corrects settings, runs the application anyway or exits. Its answer tells the application
// whether to go on starting.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/iaxenvcheck.h"
#include "platform/kernel/os_version.h"
#include "platform/ui/wintypes.h"

class CKXAxApp;
class CKXAxPropertySet;
class CKXEnvCheckItem;

// What the check uses of the application that runs it: CKXAxApp, or a stand-in in tests.
class IAxEnvCheckApp {
public:
    // The web engine's address that all requests go to.
    virtual std::u16string GetPageURL() const = 0;
    // A message box of `type` (the application adds its exclamation icon).
    virtual int AlertMessage(std::u16string_view text, int type) = 0;
    // The window that owns the application's dialogs.
    virtual HWND GetBrowserWindowHandle() = 0;
    // The localised text of a key from the application's locale; empty when it has none.
    virtual std::u16string LookupLocalString(std::u16string_view key) = 0;

protected:
    ~IAxEnvCheckApp() = default;
};

class CKXEnvCheck final : public IAxEnvCheck {
public:
    // The key under HKEY_CURRENT_USER that holds one check-again flag per build version.
    static constexpr std::u16string_view kSettingsKey = u"Software\\Karvel Systems, Inc.\\Browser Check";

    // Builds the items that `settings` switch on. A missing application is reported and the check goes on.
    CKXEnvCheck(CKXAxApp* app, const CKXAxPropertySet& settings);
    CKXEnvCheck(IAxEnvCheckApp* app, const CKXAxPropertySet& settings);
    ~CKXEnvCheck() override;
    CKXEnvCheck(const CKXEnvCheck&) = delete;
    CKXEnvCheck& operator=(const CKXEnvCheck&) = delete;

    // The whole check for the build `version`; true when the application may go on starting, false when
    // the user chose to exit. The items are gone afterwards. A run started while one is under way (from a
    // callback) checks nothing and answers true: the running one gives the answer.
    bool Run(std::u16string_view version, bool isRTL) override;

    // Deletes the settings key, then its parent key when nothing else is left in it. A deletion that
    // fails is traced ("Unable to remove registry key ..."); nothing is reported to the caller.
    static void DeleteSettingsKey();

    // The localised text of an "IDS_BHC_" key; an empty one is reported and returned as it is.
    std::u16string GetLocalString(std::u16string_view key);

    // What the items read of the probes.
    const std::u16string& GetBrowserVersionText() const { return m_strBrowserVersion; }
    int32_t GetZone() const { return m_nZone; }
    const OSVERSIONINFOEX& GetOSVersionInfo() const { return m_osVersion; }

    // The items in creation order (until Run ends).
    const std::vector<std::unique_ptr<CKXEnvCheckItem>>& GetItems() const { return m_items; }

    // The probes: each answers whether it could read what it looks for.
    bool GetOSVersion();
    bool GetBrowserVersion();
    bool GetUrlZone(std::u16string_view url);

private:
    CKXEnvCheck(IAxEnvCheckApp* app, const CKXAxPropertySet& settings, CKXAxApp* axApp);
    void BuildItems(const CKXAxPropertySet& settings);
    // The message box of a probe that failed, with `detail` put into the text of "IDS_BHC_UNABLE_CHECK",
    // and its trace line.
    void ReportProbeFailure(std::u16string_view detail, std::u16string_view trace);

    class AppView;

    std::unique_ptr<AppView> m_appView;  // the check's view of a CKXAxApp it was given
    std::u16string m_strBrowserVersion;
    std::vector<std::unique_ptr<CKXEnvCheckItem>> m_items;
    IAxEnvCheckApp* m_pApp = nullptr;
    int32_t m_nZone = -1;
    bool m_bRunning = false;
    OSVERSIONINFOEX m_osVersion;
};

// The check over the application's browser-check settings, for the application's client factory.
std::unique_ptr<IAxEnvCheck> CreateEnvCheck(CKXAxApp& app, const CKXAxPropertySet& settings);
