// A business service of the business data layer as the application sees it: a named server-side
// component that the application keeps in its service registry with a use count. CKXAxService
// implements it; the application creates services through IAxClientFactory.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/axobjectbase.h"

class CKXAxPropertySet;

class IAxService : public CKXAxObjectBase {
public:
    using CKXAxObjectBase::CKXAxObjectBase;

    // The registered name replaces the service's default one.
    virtual void SetName(std::u16string_view name) = 0;
    // Adds one to the use count.
    virtual void AddRef() = 0;
    // Takes one from the use count; at 0 the service asks the application to release it by name.
    virtual void Release() = 0;
    virtual int32_t GetRefCount() const = 0;
    // Runs a method of the service on the server: shadow events, the request, a file download.
    virtual bool InvokeMethod(std::u16string_view method, CKXAxPropertySet& input,
                              CKXAxPropertySet& output) = 0;
};
