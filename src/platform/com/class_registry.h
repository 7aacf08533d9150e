// The classes that can be created by CLSID or ProgID, as CoCreateInstance finds them: first the classes this
// process registered for itself (the platform's own, and those a program or test adds), each with its
// CLSID, its ProgID (which also answers without its version suffix, "Karvel.App" for "Karvel.App.1") and
// the function that creates an instance; then the classes the registry names an in-process server for
// (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32), whose module hands out the class object through its
// DllGetClassObject, and whose class object creates the instance. A module of the process announces its
// file and its DllGetClassObject once loaded; another module file is loaded when a class first needs it.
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
// The entry point through which an in-process server module hands out its class objects.
using ClassObjectGetter = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);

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

    // A module of this process serves classes in-process from this file (a full path, as the registry's
    // InprocServer32 names it). Announcing the same file again replaces the entry point.
    void RegisterInProcServer(std::u16string_view modulePath, ClassObjectGetter getClassObject);
    // The entry point of the module file; it is loaded when the process has not announced it.
    // CO_E_DLLNOTFOUND when it cannot be loaded or exports no DllGetClassObject.
    HRESULT InProcServer(std::u16string_view modulePath, ClassObjectGetter* getClassObject);

private:
    struct Entry {
        CLSID clsid;
        std::u16string progId;
        std::u16string versionIndependentProgId;
        ClassCreator create;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::u16string, ClassObjectGetter>> servers_;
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

// The platform's entry points over the classes above. CoGetClassObject serves only the registry's
// in-process servers (REGDB_E_CLASSNOTREG for a class the registry does not name one for).
HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object);
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid);
