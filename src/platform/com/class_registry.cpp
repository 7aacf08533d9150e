/*
 * Resolves CLSIDs and ProgIDs against two sources: creators held in memory, and server modules
 * whose paths come from the registry. CoCreateInstance prefers a creator and otherwise asks
 * CoGetClassObject for a class object, which finds the module's entry point through InProcServer
 * and then makes the instance. One mutex guards both lists and is not recursive, so creators,
 * module loading and entry points are called with it released.
 */
#include "platform/com/class_registry.h"

#include <dlfcn.h>

#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

// "Karvel.App.1" -> "Karvel.App": the ProgID without a final "." and digits.
std::u16string WithoutVersion(std::u16string_view progId) {
    // Only the last dotted part counts, and only if it is all digits: in "Karvel.App.1" the last
    // dot is at index 10, so the first 10 characters remain. "Karvel.App" comes back whole because
    // "App" is no number, and so does a text that ends in a dot.
    const size_t dot = progId.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == progId.size()) return std::u16string(progId);
    for (size_t i = dot + 1; i < progId.size(); ++i) {
        if (progId[i] < u'0' || progId[i] > u'9') return std::u16string(progId);
    }
    return std::u16string(progId.substr(0, dot));
}

// The file of the in-process server the registry names for the class; nullopt when it names none.
std::optional<std::u16string> RegisteredServer(const CLSID& clsid) {
    std::optional<std::u16string> path =
        RegGetString(HKEY_CLASSES_ROOT, u"CLSID\\" + FormatGuid(clsid) + u"\\InprocServer32", u"");
    // An empty path counts as no server, so CoGetClassObject answers REGDB_E_CLASSNOTREG instead
    // of trying to load it.
    if (path && path->empty()) return std::nullopt;
    return path;
}

}  // namespace

ClassRegistry& ClassRegistry::Instance() {
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::Register(const CLSID& clsid, std::u16string_view progId, ClassCreator create) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps at most one entry per CLSID. A class registered again moves to the end
    // of the list, which matters to the ProgID lookup, where the earliest match wins.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.clsid == clsid; });
    entries_.push_back(Entry{clsid, std::u16string(progId), WithoutVersion(progId), std::move(create)});
}

void ClassRegistry::Unregister(const CLSID& clsid) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.clsid == clsid; });
}

bool ClassRegistry::IsRegistered(const CLSID& clsid) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.clsid == clsid) return true;
    }
    return false;
}

HRESULT ClassRegistry::CreateInstance(const CLSID& clsid, const IID& iid, void** object) const {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The creator is copied under the lock, so it stays valid if another thread unregisters the
    // class before it runs. It stays empty when no entry matches.
    ClassCreator create;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.clsid == clsid) create = entry.create;
        }
    }
    // The creator runs outside the lock: creating an object may create others.
    if (!create) return REGDB_E_CLASSNOTREG;
    return create(iid, object);
}

HRESULT ClassRegistry::ClsidFromProgId(std::u16string_view progId, CLSID* clsid) const {
    if (!clsid) return E_POINTER;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            // With "Karvel.App.1" and "Karvel.App.2" both registered, "Karvel.App" gives the CLSID
            // of whichever stands first in the list.
            if (EqualsNoCase(entry.progId, progId) || EqualsNoCase(entry.versionIndependentProgId, progId)) {
                *clsid = entry.clsid;
                return S_OK;
            }
        }
    }
    // A registered class: its ProgID key names the CLSID (a version-independent one as well).
    if (!progId.empty()) {
        // A missing key and a text that does not parse as a GUID both fall through to the failure
        // below, which leaves GUID_NULL in the result.
        if (const std::optional<std::u16string> text =
                RegGetString(HKEY_CLASSES_ROOT, std::u16string(progId) + u"\\CLSID", u""))
            if (const std::optional<GUID> found = ParseGuid(*text)) {
                *clsid = *found;
                return S_OK;
            }
    }
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}

void ClassRegistry::RegisterInProcServer(std::u16string_view modulePath, ClassObjectGetter getClassObject) {
    std::lock_guard lock(mutex_);
    std::erase_if(servers_, [&](const auto& server) { return server.first == modulePath; });
    // A null entry point only removes the announcement, so the next request for that file goes to
    // the loader.
    if (getClassObject) servers_.emplace_back(modulePath, getClassObject);
}

HRESULT ClassRegistry::InProcServer(std::u16string_view modulePath, ClassObjectGetter* getClassObject) {
    if (!getClassObject) return E_POINTER;
    *getClassObject = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, getter] : servers_) {
            if (path == modulePath) {
                *getClassObject = getter;
                return S_OK;
            }
        }
    }
    // A module the process has not loaded yet is loaded as a browser loads a control's module, and stays.
    void* module = ::dlopen(ToUtf8(modulePath).c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = module ? ::dlsym(module, "DllGetClassObject") : nullptr;
    if (!entry) {
        // The handle is closed only when the entry point is missing; after success it is never
        // closed, since the stored function pointer needs the module to stay mapped.
        if (module) ::dlclose(module);
        return CO_E_DLLNOTFOUND;
    }
    *getClassObject = reinterpret_cast<ClassObjectGetter>(entry);
    // Remembers the entry point so that later requests skip the loader. This call takes the mutex
    // itself, so the lock above must already be released.
    RegisterInProcServer(modulePath, *getClassObject);
    return S_OK;
}

}  // namespace platform

HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object) {
    platform::ClassRegistry& registry = platform::ClassRegistry::Instance();
    if (registry.IsRegistered(clsid)) return registry.CreateInstance(clsid, iid, object);
    if (!object) return E_POINTER;
    *object = nullptr;
    platform::ComPtr<IClassFactory> factory;
    // The factory pointer owns the class object's reference and drops it on return, once the
    // instance has been made.
    const HRESULT hr =
        CoGetClassObject(clsid, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive()));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, iid, object);
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    const std::optional<std::u16string> server = platform::RegisteredServer(clsid);
    if (!server) return REGDB_E_CLASSNOTREG;
    platform::ClassObjectGetter getClassObject = nullptr;
    if (const HRESULT hr = platform::ClassRegistry::Instance().InProcServer(*server, &getClassObject);
        FAILED(hr))
        return hr;
    return getClassObject(clsid, iid, object);
}

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid) {
    return platform::ClassRegistry::Instance().ClsidFromProgId(progId, clsid);
}
