#include "platform/com/class_registry.h"

#include "platform/base/text.h"

namespace platform {
namespace {

// "Karvel.App.1" -> "Karvel.App": the ProgID without a final "." and digits.
std::u16string WithoutVersion(std::u16string_view progId) {
    const size_t dot = progId.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == progId.size()) return std::u16string(progId);
    for (size_t i = dot + 1; i < progId.size(); ++i) {
        if (progId[i] < u'0' || progId[i] > u'9') return std::u16string(progId);
    }
    return std::u16string(progId.substr(0, dot));
}

}  // namespace

ClassRegistry& ClassRegistry::Instance() {
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::Register(const CLSID& clsid, std::u16string_view progId, ClassCreator create) {
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (EqualsNoCase(entry.progId, progId) || EqualsNoCase(entry.versionIndependentProgId, progId)) {
            *clsid = entry.clsid;
            return S_OK;
        }
    }
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}

}  // namespace platform

HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object) {
    return platform::ClassRegistry::Instance().CreateInstance(clsid, iid, object);
}

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid) {
    return platform::ClassRegistry::Instance().ClsidFromProgId(progId, clsid);
}
