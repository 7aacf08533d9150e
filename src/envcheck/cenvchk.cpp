/*
 * Checks a client's browser, Windows version and security settings against a list of items and
 * shows a dialog about those that fail. The constructor builds the items from the property set.
 * Run then probes the page's security zone, the Windows version and the browser version, tests the
 * items, and weighs the failures against a flag kept in the registry for each Karvel version to
 * decide whether the dialog appears. It writes the flag back and destroys the items, so an object
 * does one real check; a later Run finds nothing to test and answers true.
 */
#include "envcheck/cenvchk.h"

#include <optional>
#include <string>

#include "app/axapp.h"
#include "app/iaxlocaleobject.h"
#include "envcheck/cenvchkdlg.h"
#include "envcheck/cenvchkimpl.h"
#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/page/security_zones.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"

namespace {

// A key's path as the check's trace lines show it.
std::u16string FullPath(std::u16string_view path) { return u"HKEY_CURRENT_USER\\" + std::u16string(path); }

// Ends in a backslash, as kSecurityOptions does, because BuildItems appends the option's subpath
// directly: PRINT\BACKGROUND gives ...\AdvancedOptions\PRINT\BACKGROUND.
constexpr char16_t kAdvancedOptions[] = u"SOFTWARE\\Microsoft\\Internet Explorer\\AdvancedOptions\\";
constexpr char16_t kSecurityOptions[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\SO\\";
constexpr char16_t kJavaPlugin[] = u"CLSID\\{8AD9C840-044E-11D1-B3E9-00805F499D93}";
constexpr char16_t kInternetSettings[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char16_t kQfe[] = u"IDS_BHC_QFE";
constexpr char16_t kQfeFallback[] = u"QFE for Internet Explorer";
constexpr char16_t kBrowser[] = u"IDS_BHC_BROWSER";
constexpr char16_t kBrowserFallback[] = u"Internet Explorer";

// The dialog result that makes Run answer false; any other result leaves its answer true.
constexpr int kExit = 1007;

}  // namespace

// Lets the check talk to a real CKXAxApp through the narrow IAxEnvCheckApp interface. It keeps a
// reference, so the application must outlive the check.
class CKXEnvCheck::AppView final : public IAxEnvCheckApp {
public:
    explicit AppView(CKXAxApp& app) : m_app(app) {}
    std::u16string GetPageURL() const override { return m_app.GetPageURL(); }
    int AlertMessage(std::u16string_view text, int type) override { return m_app.AlertMessage(text, type); }
    HWND GetBrowserWindowHandle() override { return m_app.GetBrowserWindowHandle(); }
    std::u16string LookupLocalString(std::u16string_view key) override {
        // Without a locale object the text is empty, which GetLocalString reports by an assertion.
        IAxLocaleObject* locale = m_app.GetLocaleObject();
        return locale ? locale->LookupLocalString(key) : std::u16string();
    }

private:
    CKXAxApp& m_app;
};

// The typed null selects the three-argument constructor, where the non-null axApp leads to an
// AppView being made.
CKXEnvCheck::CKXEnvCheck(CKXAxApp* app, const CKXAxPropertySet& settings)
    : CKXEnvCheck(static_cast<IAxEnvCheckApp*>(nullptr), settings, app) {}

CKXEnvCheck::CKXEnvCheck(IAxEnvCheckApp* app, const CKXAxPropertySet& settings)
    : CKXEnvCheck(app, settings, nullptr) {}

// Both other constructors end here. Given an axApp, m_pApp points at the view owned by m_appView;
// otherwise it is the caller's own object, which is not owned and must outlive the check.
CKXEnvCheck::CKXEnvCheck(IAxEnvCheckApp* app, const CKXAxPropertySet& settings, CKXAxApp* axApp)
    : m_appView(axApp ? std::make_unique<AppView>(*axApp) : nullptr),
      m_pApp(m_appView ? m_appView.get() : app) {
    // The assertion reports a null application but construction goes on, which is why the later
    // uses of m_pApp test it first.
    if (!m_pApp) KX_ASSERT_FAILED_MSG(u"CKXAxApp object is null");
    m_osVersion = OSVERSIONINFOEX{};
    BuildItems(settings);
}

CKXEnvCheck::~CKXEnvCheck() = default;

std::u16string CKXEnvCheck::GetLocalString(std::u16string_view key) {
    std::u16string text = m_pApp ? m_pApp->LookupLocalString(key) : std::u16string();
    if (text.empty()) KX_ASSERT_FAILED_MSG(u"Unable to get localized string");
    return text;
}

// Fills m_items in the order in which Run later tests and traces them. Some rows depend on a
// property key; others are added whatever the settings say.
void CKXEnvCheck::BuildItems(const CKXAxPropertySet& settings) {
    // Whether a keyed row is switched on, and whether it is then required.
    auto wanted = [&](std::u16string_view key) -> std::optional<bool> {
        // Three outcomes: a missing key or "ignore" gives nullopt and no row, "required" in any
        // case gives true, and any other value gives false, an optional row. So hcds set to
        // "Required" adds a required row, and set to "yes" an optional one.
        std::u16string value;
        if (!settings.GetProperty(key, value) || platform::EqualsNoCase(value, u"ignore"))
            return std::nullopt;
        return platform::EqualsNoCase(value, u"required");
    };
    auto add = [&](std::unique_ptr<CKXEnvCheckItem> item) { m_items.push_back(std::move(item)); };
    auto advanced = [&](std::u16string_view key, std::u16string_view option, std::u16string_view message) {
        if (const std::optional<bool> required = wanted(key))
            add(std::make_unique<CKXEnvCheckAdvancedOption>(u"", u"", HKEY_LOCAL_MACHINE,
                                                            kAdvancedOptions + std::u16string(option), true,
                                                            *required, this, message, false));
    };
    // Takes an optional so that both kinds of row share it: wanted(key) may be empty and then adds
    // nothing, while a plain true converts to a row that is present and required.
    auto zone = [&](std::optional<bool> required, std::u16string_view setting, std::u16string_view options,
                    std::u16string_view message) {
        if (required)
            add(std::make_unique<CKXEnvCheckZoneSetting>(
                u"", u"", HKEY_LOCAL_MACHINE, kSecurityOptions + std::u16string(setting),
                std::u16string(options), *required, this, message, false));
    };
    // Takes a plain bool, so callers with a keyed row unwrap wanted first. The files are separated
    // by semicolons, and an entry may carry a version of its own after a comma, as in
    // PNGFILT.DLL,5.50.4922.900.
    auto version = [&](bool required, std::u16string windowsMin, std::u16string windowsMax,
                       std::u16string browserMin, std::u16string browserMax, std::u16string files,
                       std::u16string minimum, std::u16string product, std::u16string_view nameKey,
                       std::u16string_view nameFallback, std::u16string_view message) {
        add(std::make_unique<CKXEnvCheckVersion>(std::move(windowsMin), std::move(windowsMax),
                                                 std::move(browserMin), std::move(browserMax),
                                                 std::move(files), std::move(minimum), std::move(product),
                                                 required, nameKey, nameFallback, this, message, u"", false));
    };

    advanced(u"hcpbgc", u"PRINT\\BACKGROUND", u"IDS_BHC_PRNT_BG");
    advanced(u"hcds", u"BROWSE\\SCRIPT_DEBUGGER", u"IDS_BHC_DISABLE_DEBUG");
    advanced(u"hcruw", u"BROWSE\\REUSEWINDOWS", u"IDS_BHC_REUSE_WINDOW");
    if (const std::optional<bool> required = wanted(u"hcjrev"))
        add(std::make_unique<CKXEnvCheckJava>(u"", u"", HKEY_CLASSES_ROOT, kJavaPlugin, u"1.6.0", u"", true,
                                              *required, this, u"IDS_BHC_USE_SUN_JAVA", u"IDS_BHC_SUN_JRE",
                                              true));
    if (const std::optional<bool> required = wanted(u"hcq314312"))
        version(*required, u"", u"", u"5.5", u"5.99999", u"mshtml.dll;mshtmled.dll", u"5.50.4912.1000",
                u"QFE 314312", kQfe, kQfeFallback, u"IDS_BHC_QFE314312");
    // One key adds two rows, for browser versions from 6.0 and from 5.5 to 5.99999, because the
    // file versions and the message differ. Both rows share the same required state.
    if (const std::optional<bool> required = wanted(u"hcq832894")) {
        version(*required, u"", u"", u"6.0", u"",
                u"BROWSEUI.DLL;MSHTML.DLL;SHDOCVW.DLL;SHLWAPI.DLL;URLMON.DLL;WININET.DLL", u"6.00.2800.1400",
                u"QFE Q832894", kQfe, kQfeFallback, u"IDS_BHC_QFE832894_IE60");
        version(
            *required, u"", u"", u"5.5", u"5.99999",
            u"BROWSEUI.DLL,5.50.4936.2300;MSHTML.DLL;PNGFILT.DLL,5.50.4922.900;SHDOCVW.DLL;SHLWAPI.DLL,5.50."
            u"4930.1200;URL.DLL,5.50.4915.500;URLMON.DLL,5.50.4936.2300;WININET.DLL",
            u"5.50.4937.800", u"QFE 832894", kQfe, kQfeFallback, u"IDS_BHC_QFE832894_IE55");
    }
    if (const std::optional<bool> required = wanted(u"hcq824145")) {
        version(
            *required, u"", u"", u"5.5", u"5.9999999",
            u"mshtml.dll;PNGFILT.DLL,5.50.4922.900;SHDOCVW.DLL;SHLWAPI.DLL,5.50.4930.1200;URL.DLL,5.50.4915."
            u"500;URLMON.DLL,5.50.4934.200;WININET.DLL,5.50.4918.600",
            u"5.50.4934.1600", u"QFE 824145", kQfe, kQfeFallback, u"IDS_BHC_QFE824145_IE55");
        version(*required, u"", u"", u"6.0", u"",
                u"mshtml.dll;SHDOCVW.DLL;SHLWAPI.DLL;URLMON.DLL,6.00.2800.1282", u"6.00.2800.1276",
                u"QFE 824145", kQfe, kQfeFallback, u"IDS_BHC_QFE824145_IE60");
    }
    // These three version rows and the three zone rows given true below do not depend on the
    // settings, so a newly built list holds at least six required rows.
    version(true, u"", u"5.0", u"", u"5.9999", u"shdocvw.dll", u"5.50.4807.2300", u"IE 5.5 SP2", kBrowser,
            kBrowserFallback, u"IDS_BHC_IE55_SP2");
    version(true, u"", u"5.0", u"6.0", u"", u"shdocvw.dll", u"6.0.2800.1106", u"IE 6.0 SP1", kBrowser,
            kBrowserFallback, u"IDS_BHC_IE60_SP1");
    version(true, u"5.1", u"", u"", u"", u"shdocvw.dll", u"6.0.2800.1106", u"IE 6.0 SP1", kBrowser,
            kBrowserFallback, u"IDS_BHC_IE60_SP1");
    if (const std::optional<bool> required = wanted(u"hcq823099"))
        add(std::make_unique<CKXEnvCheckWorkaround>(
            u"", u"", u"6.0", u"", u"urlmon.dll", u"6.0.2800.1220", u"QFE 823099", *required, kQfe,
            kQfeFallback, HKEY_CURRENT_USER, kInternetSettings, u"SendExtraCRLF", REG_DWORD, u"0", this,
            u"IDS_BHC_QFE823099", u"IDS_BHC_INSTALL_WORKAROUND", false));
    zone(true, u"ACTIVE_CONTENT\\ACTIVEX", u"QUERY,ALLOW", u"IDS_BHC_ACTIVEX");
    zone(wanted(u"hcfd"), u"DOWNLOAD\\FILEDOWNLOAD", u"ALLOW", u"IDS_BHC_FILE_DOWNLOAD");
    zone(true, u"SCRIPTING\\SCRIPT", u"QUERY,ALLOW", u"IDS_BHC_SCRIPT");
    zone(wanted(u"hcas"), u"SCRIPTING\\SCRIPTJAVA", u"QUERY,ALLOW", u"IDS_BHC_SCRIPT_JAVA");
    zone(wanted(u"hcpvs"), u"SCRIPTING\\SCRIPTPASTE", u"QUERY,ALLOW", u"IDS_BHC_SCRIPT_PASTE");
    zone(true, u"MISC\\LAUNCHING", u"QUERY,ALLOW", u"IDS_BHC_LAUNCHING");
}

bool CKXEnvCheck::GetOSVersion() {
    m_osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    if (GetVersionEx(&m_osVersion)) return true;
    m_osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    return GetVersionEx(&m_osVersion);
}

// A Version value that is present but empty counts as a failed probe, like a missing one.
bool CKXEnvCheck::GetBrowserVersion() {
    CKXEnvCheckRegKey key(HKEY_LOCAL_MACHINE, u"software\\microsoft\\Internet Explorer");
    return key.QueryString(u"Version", m_strBrowserVersion) && !m_strBrowserVersion.empty();
}

bool CKXEnvCheck::GetUrlZone(std::u16string_view url) {
    platform::ComPtr<IInternetSecurityManager> manager;
    // Success with a null pointer is treated as a failure too, since the manager is used right
    // after.
    if (FAILED(CoCreateInstance(CLSID_InternetSecurityManager, IInternetSecurityManager::kIid,
                                reinterpret_cast<void**>(manager.Receive()))) ||
        !manager)
        return false;
    DWORD zone = 0;
    // Only S_OK is accepted, so any other success code also fails the probe. m_nZone is written
    // only after that and keeps its former value on failure.
    if (manager->MapUrlToZone(url, &zone, 0) != S_OK) return false;
    m_nZone = static_cast<int32_t>(zone);
    return true;
}

// Gives one failure two texts: the localized detail is set into the IDS_BHC_UNABLE_CHECK message
// for the user, while the trace gets fixed English wording.
void CKXEnvCheck::ReportProbeFailure(std::u16string_view detail, std::u16string_view trace) {
    const std::u16string text = platform::Format(GetLocalString(u"IDS_BHC_UNABLE_CHECK"), detail);
    if (m_pApp) (void)m_pApp->AlertMessage(text, MB_OK);
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"%s", trace);
}

bool CKXEnvCheck::Run(std::u16string_view version, bool isRTL) {
    // The application's callbacks and the dialog's message loop can run anything, this check included: a
    // nested run would test, show and then destroy the items the running one is still using.
    if (m_bRunning) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Karvel browser check: already running, not started again.");
        return true;
    }
    m_bRunning = true;
    // Clears m_bRunning on every way out, the early returns included. Being declared before the
    // registry key and the dialog, it is destroyed after them, so the mark holds until they are
    // gone.
    struct RunningMark {
        bool& running;
        ~RunningMark() { running = false; }
    } mark{m_bRunning};

    // BuildItems always adds rows, so an empty list means that an earlier run has used them up.
    if (m_items.empty()) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Karvel browser check: no items to check.");
        return true;
    }

    CKXEnvCheckRegKey flagKey(HKEY_CURRENT_USER, std::u16string(kSettingsKey));
    if (version.empty()) KX_ASSERT_FAILED_MSG(u"Karvel version string is empty");
    const std::u16string url = m_pApp ? m_pApp->GetPageURL() : std::u16string();
    if (url.empty()) KX_ASSERT_FAILED_MSG(u"Karevl URL string is empty");

    // The value is named after the Karvel version, so a new version starts afresh at 1. With 1 any
    // failure shows the dialog, with 0 only a required one does. A query that fails counts as 1.
    DWORD flag = 1;
    if (!flagKey.QueryDWORD(version, flag)) flag = 1;
    bool noFutureCheck = flag == 0;

    auto dialog =
        std::make_unique<CKXEnvCheckDlg>(this, &m_items, static_cast<int>(m_items.size()), isRTL ? -1 : 1);
    bool answer = true;
    bool probed = true;
    // The probes stop at the first failure, so the user gets at most one alert. After a failed
    // probe no item is tested and the flag is not written, but Run still answers true.
    if (!GetUrlZone(url)) {
        ReportProbeFailure(platform::Format(GetLocalString(u"IDS_BHC_UNABLE_GET_SECURITY_ZONE"), url),
                           platform::Format(u"Unable to get security zone for URL %s", url));
        probed = false;
    } else if (!GetOSVersion()) {
        ReportProbeFailure(GetLocalString(u"IDS_BHC_UNABLE_GET_WINDOW_VER"),
                           u"Unable to get Windows version.");
        probed = false;
    } else if (!GetBrowserVersion()) {
        ReportProbeFailure(GetLocalString(u"IDS_BHC_UNABLE_GET_BROWSER_VER"),
                           u"Unable to get browser version.");
        probed = false;
    }

    if (probed) {
        int outcome = 0;
        bool bannerWritten = false;
        for (const std::unique_ptr<CKXEnvCheckItem>& item : m_items) {
            // Check is called only on items that apply here; one that does not apply counts
            // neither as passed nor as failed.
            if (!item->IsApplicable() || item->Check()) continue;
            if (!bannerWritten) {
                KX_TRACE(
                    TRACE_ERROR, TRACE_AREA_OM,
                    u"Client Environment Check: Your browser is not configured correctly to run Karvel Web "
                    u"Client.  Please review the following for details.\n");
                bannerWritten = true;
            }
            // The outcome is 0 for no failure, 1 once a required item fails and 2 while only
            // optional ones have. An optional failure followed by a required one goes from 2 to 1,
            // and later optional failures leave it at 1.
            if (item->IsRequired()) {
                outcome = 1;
            } else if (outcome != 1) {
                outcome = 2;
            }
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"Setting: %s, %s, Desired Settings/Version: %s, Current Setting/Version: %s",
                     item->GetSettingName(), item->IsRequired() ? u"Required" : u"Optional",
                     item->GetDesiredValue(), item->GetCurrentValue());
        }

        // With only optional failures (outcome 2) the dialog shows for flag 1 but not for flag 0;
        // with a required failure (outcome 1) it shows for both. A flag of 5 matches neither side,
        // so it stays hidden.
        if ((flag == 1 && outcome != 0) || (flag == 0 && outcome == 1)) {
            const INT_PTR result = dialog->DoModal(m_pApp ? m_pApp->GetBrowserWindowHandle() : nullptr);
            if (result == kExit) answer = false;
            // Replaces the choice read from the registry. When no dialog was shown, noFutureCheck
            // still reflects the old flag, and the same value is written back.
            noFutureCheck = dialog->GetNoFutureCheck();
        }

        // Any other value than 0 or 1 means "never show the dialog" and was set on purpose: it stays.
        const DWORD stored = flag == 0 || flag == 1 ? (noFutureCheck ? 0 : 1) : flag;
        // Failing to create the key or write the value is only traced; the answer stands, and the
        // next run works from whatever the registry then holds.
        if (!flagKey.Create()) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to create registry key %s", flagKey.GetFullPath());
        } else if (!flagKey.SetValue(version, reinterpret_cast<const uint8_t*>(&stored), sizeof stored,
                                     REG_DWORD)) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to write to registry key %s",
                     flagKey.GetFullPath());
        }
    }

    m_items.clear();
    dialog.reset();
    (void)flagKey.Close();
    return answer;
}

// Passing the address of a CKXAxApp selects the constructor that wraps it in an AppView. The
// caller owns the check and must keep the application alive as long.
std::unique_ptr<IAxEnvCheck> CreateEnvCheck(CKXAxApp& app, const CKXAxPropertySet& settings) {
    return std::make_unique<CKXEnvCheck>(&app, settings);
}

void CKXEnvCheck::DeleteSettingsKey() {
    // Everything before the last backslash, so a path a\b\c would give a\b.
    const std::u16string_view parent = kSettingsKey.substr(0, kSettingsKey.rfind(u'\\'));

    HKEY key = nullptr;
    // Opening the key first shows whether it exists and grants full access; a failure here or in
    // the delete below ends in the same trace line.
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key);
    if (status == ERROR_SUCCESS) {
        // Windows removes a deleted key once its last handle is closed, so the handle must be
        // closed before the parent is tried below.
        status = RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
        (void)RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to remove registry key %s\n", FullPath(kSettingsKey));

    // Removes the parent only when it holds no subkeys or values, so other settings stored beside
    // this key survive. A parent still in use is therefore traced as not removed.
    if (SHDeleteEmptyKeyW(HKEY_CURRENT_USER, parent) != ERROR_SUCCESS)
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to remove registry key %s\n", FullPath(parent));
}
