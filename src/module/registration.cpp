/*
 * Builds the registry scripts of the module as trees of keys and runs them to register or
 * unregister it. The script functions only build data and leave placeholders such as %MODULE% in
 * the text; ScriptVariablesFor supplies their values when a script is run. Registering and
 * unregistering use the same scripts, so a key added to one of them is covered in both directions.
 * Registration goes from the AppID through the classes to the type library, and removal takes the
 * AppID last.
 */
#include "module/registration.h"

#include <filesystem>

#include "envcheck/cenvchk.h"
#include "foundation/typelib/classids.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

using platform::RegistryScript;
using platform::ScriptKey;
using platform::ScriptKeyFlag;

namespace {

// The description on the application class's CLSID key: the product rather than the class.
constexpr std::u16string_view kProductDescription = u"Karvel Web Client";

// "Karvel.App.1" -> "Karvel.App".
std::u16string_view VersionIndependent(std::u16string_view progId) {
    // Cuts the last part only if it consists of digits. "Karvel.App.1" loses ".1", while
    // "Karvel.App" stays whole because "App" is no number; a text without a dot or with a dot at
    // its end also comes back unchanged. The result is a view into the argument and lives no
    // longer than that text.
    const size_t dot = progId.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == progId.size()) return progId;
    for (char16_t c : progId.substr(dot + 1)) {
        if (c < u'0' || c > u'9') return progId;
    }
    return progId.substr(0, dot);
}

// Leaves the key's default value unset, unlike Key, which sets one even when the text is empty.
ScriptKey EmptyKey(std::u16string_view name) {
    ScriptKey key;
    key.name = name;
    return key;
}

ScriptKey Key(std::u16string_view name, std::u16string_view defaultValue) {
    ScriptKey key = EmptyKey(name);
    key.defaultValue = std::u16string(defaultValue);
    return key;
}

// Appends to the CLSID key what the row's kind asks for. Kind::None passes all three conditions by
// and adds nothing.
void AddControlKeys(const ControlKeys& control, ScriptKey& clsidKey) {
    using Kind = ControlKeys::Kind;
    if (control.kind == Kind::Control) {
        clsidKey.subkeys.push_back(EmptyKey(u"Control"));
        if (control.insertable) clsidKey.subkeys.push_back(EmptyKey(u"Insertable"));
        // The doubled percent signs are Format's escape for a single one: bitmap 103 gives
        // "%MODULE%, 103", and the path replaces %MODULE% only when the script runs.
        clsidKey.subkeys.push_back(
            Key(u"ToolboxBitmap32", platform::Format(u"%%MODULE%%, %d", control.bitmapId)));
    }
    if (control.kind == Kind::Control || control.kind == Kind::MiscStatusAndVersion) {
        ScriptKey miscStatus = Key(u"MiscStatus", u"0");
        miscStatus.subkeys.push_back(Key(u"1", control.miscStatus));
        clsidKey.subkeys.push_back(std::move(miscStatus));
    }
    // The flag matters for KXCoTaskPane, a control whose row turns the Version key off. The test
    // of the kind is needed as well, since the flag is true by default in rows that are no
    // control.
    if (control.kind != Kind::None && control.version) clsidKey.subkeys.push_back(Key(u"Version", u"1.0"));
}

}  // namespace

// The AppID container is shared with other COM servers, hence NoRemove. The module's own %APPID%
// key carries that flag too, but the key named after the file does not.
RegistryScript AppIdScript() {
    ScriptKey appId = Key(u"%APPID%", u"Karvel Client");
    appId.flag = ScriptKeyFlag::NoRemove;
    ScriptKey moduleKey = EmptyKey(kKarvelModuleFileName);
    moduleKey.values.push_back({u"AppID", u"%APPID%"});
    ScriptKey container = EmptyKey(u"AppID");
    container.flag = ScriptKeyFlag::NoRemove;
    container.subkeys = {std::move(appId), std::move(moduleKey)};
    return RegistryScript{HKEY_CLASSES_ROOT, {std::move(container)}};
}

// Produces three root keys: the versioned ProgID, the version-independent one, whose CurVer leads
// back to the versioned one, and the class under CLSID. If a ProgID ends in no number, the first
// two have the same name.
RegistryScript ClassScript(const ObjectMapEntry& entry) {
    const std::u16string clsid = platform::FormatGuid(entry.clsid);
    const std::u16string_view independent = VersionIndependent(entry.progId);

    ScriptKey progIdKey = Key(entry.progId, entry.description);
    progIdKey.subkeys.push_back(Key(u"CLSID", clsid));

    ScriptKey independentKey = Key(independent, entry.description);
    independentKey.subkeys.push_back(Key(u"CLSID", clsid));
    independentKey.subkeys.push_back(Key(u"CurVer", entry.progId));

    // The row's className decides this, so renaming that row would change the text. Only the CLSID
    // key gets the product's name; both ProgID keys keep the row's description.
    const bool isApplication = entry.className == u"CKXCoApp";
    ScriptKey clsidKey = Key(clsid, isApplication ? kProductDescription : entry.description);
    // The flag goes on the class's own key, never on the CLSID container, which holds the classes
    // of other servers too.
    clsidKey.flag = ScriptKeyFlag::ForceRemove;
    clsidKey.subkeys.push_back(Key(u"ProgID", entry.progId));
    clsidKey.subkeys.push_back(Key(u"VersionIndependentProgID", independent));
    clsidKey.subkeys.push_back(EmptyKey(u"Programmable"));
    ScriptKey server = Key(u"InprocServer32", u"%MODULE%");
    server.values.push_back({u"ThreadingModel", u"Apartment"});
    clsidKey.subkeys.push_back(std::move(server));
    clsidKey.subkeys.push_back(Key(u"TypeLib", platform::FormatGuid(LIBID_KarvelAxClientLib)));
    if (entry.appId) clsidKey.values.push_back({u"AppID", u"%APPID%"});
    AddControlKeys(entry.control, clsidKey);

    ScriptKey container = EmptyKey(u"CLSID");
    container.flag = ScriptKeyFlag::NoRemove;
    container.subkeys.push_back(std::move(clsidKey));
    return RegistryScript{HKEY_CLASSES_ROOT,
                          {std::move(progIdKey), std::move(independentKey), std::move(container)}};
}

// Nests the keys as library id, version, language "0" and platform. The win32 key names the
// module's own file as the place of the type library.
RegistryScript TypeLibScript() {
    ScriptKey platformKey = EmptyKey(u"0");
    platformKey.subkeys.push_back(Key(u"win32", u"%MODULE%"));
    ScriptKey version = Key(u"1.0", kKarvelTypeLibName);
    version.subkeys = {std::move(platformKey), Key(u"FLAGS", u"0"), Key(u"HELPDIR", u"%MODULEDIR%")};
    ScriptKey library = EmptyKey(platform::FormatGuid(LIBID_KarvelAxClientLib));
    library.subkeys.push_back(std::move(version));
    ScriptKey container = EmptyKey(u"TypeLib");
    container.flag = ScriptKeyFlag::NoRemove;
    container.subkeys.push_back(std::move(library));
    return RegistryScript{HKEY_CLASSES_ROOT, {std::move(container)}};
}

platform::ScriptVariables ScriptVariablesFor(std::u16string_view modulePath, const ObjectMapEntry* entry) {
    // Goes through UTF-8 for the path type and back. "/opt/karvel/libkarvel.so" gives the folder
    // "/opt/karvel"; a bare file name gives an empty MODULEDIR.
    const std::filesystem::path folder = std::filesystem::path(platform::ToUtf8(modulePath)).parent_path();
    platform::ScriptVariables variables{
        {u"MODULE", std::u16string(modulePath)},
        {u"MODULEDIR", platform::FromUtf8(folder.string())},
        {u"APPID", platform::FormatGuid(kKarvelAppId)},
    };
    // Without an entry OLEMISC is not defined, which suits the AppID and type library scripts, as
    // they do not use it.
    if (entry) variables.emplace_back(u"OLEMISC", platform::Format(u"%u", entry->control.oleMisc));
    return variables;
}

namespace {

// Returns at the first failure and leaves the scripts already run in place; taking them back is
// left to RegisterKarvelModule.
HRESULT RegisterScripts(std::span<const ObjectMapEntry> map, std::u16string_view modulePath) {
    if (const HRESULT hr = platform::RegisterScript(AppIdScript(), ScriptVariablesFor(modulePath, nullptr));
        FAILED(hr))
        return hr;
    for (const ObjectMapEntry& entry : map) {
        if (const HRESULT hr =
                platform::RegisterScript(ClassScript(entry), ScriptVariablesFor(modulePath, &entry));
            FAILED(hr))
            return hr;
    }
    return platform::RegisterScript(TypeLibScript(), ScriptVariablesFor(modulePath, nullptr));
}

}  // namespace

HRESULT RegisterKarvelModule(std::span<const ObjectMapEntry> map, std::u16string_view modulePath) {
    const HRESULT hr = RegisterScripts(map, modulePath);
    // The removal covers the whole map, including rows that registration never reached, so its own
    // results are ignored. The caller gets the error that stopped the registration.
    if (FAILED(hr)) {
        // A registration that stopped part way takes back what it wrote, as far as it can: classes that
        // name a server and a type library the registry does not hold whole are worse than none.
        for (const ObjectMapEntry& entry : map)
            (void)platform::UnregisterScript(ClassScript(entry), ScriptVariablesFor(modulePath, &entry));
        (void)platform::UnregisterScript(TypeLibScript(), ScriptVariablesFor(modulePath, nullptr));
        (void)platform::UnregisterScript(AppIdScript(), ScriptVariablesFor(modulePath, nullptr));
    }
    return hr;
}

// Stops at the first class that fails, and then the type library and the AppID stay registered as
// well. The result is the first failure of the three steps, the AppID included, or S_OK.
HRESULT UnregisterKarvelModule(std::span<const ObjectMapEntry> map, std::u16string_view modulePath) {
    HRESULT hr = S_OK;
    for (const ObjectMapEntry& entry : map) {
        hr = platform::UnregisterScript(ClassScript(entry), ScriptVariablesFor(modulePath, &entry));
        if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr))
        hr = platform::UnregisterScript(TypeLibScript(), ScriptVariablesFor(modulePath, nullptr));
    if (SUCCEEDED(hr))
        hr = platform::UnregisterScript(AppIdScript(), ScriptVariablesFor(modulePath, nullptr));
    // Stands outside the checks, so it runs after a failure too and does not affect the result.
    CKXEnvCheck::DeleteSettingsKey();
    return hr;
}
