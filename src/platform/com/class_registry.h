// The classes that can be created by CLSID or ProgID: what the module's object map offers to the outside
// and CoCreateInstance finds. A class is registered with its CLSID, its ProgID (which also answers without
// its version suffix, "Karvel.App" for "Karvel.App.1") and the function that creates an instance.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/com/guid.h"

namespace platform {

// Creates an object and queries it for `iid`; on failure *object is null.
using ClassCreator = std::function<HRESULT(const IID& iid, void** object)>;

class ClassRegistry {
public:
    static ClassRegistry& Instance();

    // Registers or replaces the class of that CLSID.
    void Register(const CLSID& clsid, std::u16string_view progId, ClassCreator create);
    void Unregister(const CLSID& clsid);
    bool IsRegistered(const CLSID& clsid) const;

    // REGDB_E_CLASSNOTREG for a CLSID that is not registered.
    HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** object) const;
    // ProgIDs compare without regard to case, as registry keys do; CO_E_CLASSSTRING for an unknown one.
    HRESULT ClsidFromProgId(std::u16string_view progId, CLSID* clsid) const;

private:
    struct Entry {
        CLSID clsid;
        std::u16string progId;
        std::u16string versionIndependentProgId;
        ClassCreator create;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Keeps a class registered for the lifetime of a scope (tests).
class ScopedClassRegistration {
public:
    ScopedClassRegistration(const CLSID& clsid, std::u16string_view progId, ClassCreator create)
        : clsid_(clsid) {
        ClassRegistry::Instance().Register(clsid, progId, std::move(create));
    }
    ~ScopedClassRegistration() { ClassRegistry::Instance().Unregister(clsid_); }
    ScopedClassRegistration(const ScopedClassRegistration&) = delete;
    ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

private:
    CLSID clsid_;
};

}  // namespace platform

// The platform's entry points over the registry above.
HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object);
HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid);
