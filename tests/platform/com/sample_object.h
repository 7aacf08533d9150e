// A small dual object of the shape the system's script faces have: a dual script interface described by a
// dispatch table, an internal interface and a custom interface, answered in that order.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

namespace sample {

// The script face. A trailing pointer parameter becomes the result of a dispatch call, as sum does
// for Add.
struct ISampleScript : platform::Interface<IDispatch, "{1D2E3F40-5A6B-4C7D-8E9F-A0B1C2D3E4F5}"> {
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;
    virtual HRESULT IsEven(int32_t value, VARIANT_BOOL* even) = 0;
    virtual HRESULT Describe(const BSTR& text, const VARIANT& extra, int16_t count, BSTR* description) = 0;
    virtual HRESULT GetSelf(ISampleScript** self) = 0;
    virtual HRESULT Adopt(ISampleScript* other, VARIANT_BOOL* same) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT get_Label(BSTR* label) = 0;
    virtual HRESULT put_Label(const BSTR& label) = 0;

    static const platform::DispatchTable& TypeInfo();
};

struct ISampleInternal : platform::Interface<IUnknown, "{2D2E3F40-5A6B-4C7D-8E9F-A0B1C2D3E4F5}"> {
    virtual HRESULT GetSecret(int32_t* secret) = 0;
};

struct ISample : platform::Interface<IUnknown, "{3D2E3F40-5A6B-4C7D-8E9F-A0B1C2D3E4F5}"> {
    // Has the same signature as ISampleScript::GetName, so one override in Sample serves both
    // interfaces.
    virtual HRESULT GetName(BSTR* name) = 0;
};

// Counts what happened to instances, so that tests can see the end of an object.
struct Lifecycle {
    // Counted separately because an object whose FinalConstruct failed is destroyed without a
    // FinalRelease.
    int finalReleases = 0;
    int destructions = 0;
};

// The order of the interfaces matters: the first one answers for IDispatch and supplies the
// IUnknown that is the object's identity.
class Sample final
    : public platform::ComObject<Sample, platform::DispatchImpl<ISampleScript>, ISampleInternal, ISample> {
public:
    // lifecycle may be null; otherwise it must outlive the object, whose destructor still writes
    // to it. A failing constructResult makes creation fail.
    explicit Sample(Lifecycle* lifecycle = nullptr, HRESULT constructResult = S_OK)
        : lifecycle_(lifecycle), constructResult_(constructResult) {}
    ~Sample() override {
        if (lifecycle_) ++lifecycle_->destructions;
    }

    HRESULT GetName(BSTR* name) override {
        *name = BSTR(u"Sample");
        return S_OK;
    }
    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override {
        *sum = a + b;
        return S_OK;
    }
    // Works for negative values too: -3 % 2 is -1, which is not 0, so -3 is odd.
    HRESULT IsEven(int32_t value, VARIANT_BOOL* even) override {
        *even = platform::ToVariantBool(value % 2 == 0);
        return S_OK;
    }
    HRESULT Describe(const BSTR& text, const VARIANT& extra, int16_t count, BSTR* description) override;
    // The caller receives a reference of its own and has to release it.
    HRESULT GetSelf(ISampleScript** self) override {
        *self = this;
        AddRef();
        return S_OK;
    }
    // Only compares addresses and takes no reference. A null other gives false.
    HRESULT Adopt(ISampleScript* other, VARIANT_BOOL* same) override {
        *same = platform::ToVariantBool(other == static_cast<ISampleScript*>(this));
        return S_OK;
    }
    HRESULT Fail() override { return E_ACCESSDENIED; }
    HRESULT get_Label(BSTR* label) override {
        *label = label_;
        return S_OK;
    }
    HRESULT put_Label(const BSTR& label) override {
        label_ = label;
        return S_OK;
    }
    HRESULT GetSecret(int32_t* secret) override {
        *secret = 42;
        return S_OK;
    }

private:
    // Hands back the code given to the constructor, which CreateComObject passes on to its caller
    // when it is a failure.
    HRESULT FinalConstruct() override { return constructResult_; }
    void FinalRelease() override {
        if (lifecycle_) {
            ++lifecycle_->finalReleases;
            // A destructions count of 0 holds only if each Lifecycle watches a single object.
            // Sharing one between two would fail here once the first has gone.
            EXPECT_EQ(lifecycle_->destructions, 0) << "FinalRelease runs before the destructor";
        }
    }

    // Not owned, and null when nobody is counting.
    Lifecycle* lifecycle_;
    HRESULT constructResult_;
    BSTR label_;
};

}  // namespace sample
