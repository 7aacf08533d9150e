// CKXCoPropertySet: the COM form of a property set, in which property sets cross COM to the page's script,
// the native controls and the script faces. A wrapper either shares a client set's node (client and script
// see the same data), shares it read-only (a const set that refuses every change), or owns data moved into
// it. Its static functions are the only way the client hands sets to script and reaches the data behind a
// set script hands back. The class is registered but has no creator: only the client makes instances.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/axprops.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

// The interface of native callers and script faces.
struct IKXPropertySet : platform::Interface<IUnknown, "{13587397-5AD2-44AA-AE52-9689DF7588EB}"> {
    virtual HRESULT AddChild(IKXPropertySet* set, VARIANT_BOOL* added) = 0;
    virtual HRESULT Copy(IKXPropertySet* set, VARIANT_BOOL* copied) = 0;
    virtual HRESULT GetChild(int32_t index, IKXPropertySet** child) = 0;
    virtual HRESULT GetChildByType(const BSTR& type, IKXPropertySet** child) = 0;
    virtual HRESULT GetChildCount(int32_t* count) = 0;
    virtual HRESULT GetFirstProperty(BSTR* name) = 0;
    virtual HRESULT GetNextProperty(BSTR* name) = 0;
    virtual HRESULT GetProperty(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT GetPropertyCount(int32_t* count) = 0;
    virtual HRESULT GetQueryString(BSTR* text) = 0;
    virtual HRESULT GetType(BSTR* type) = 0;
    virtual HRESULT GetValue(BSTR* value) = 0;
    virtual HRESULT DecodeFromString(const BSTR& text) = 0;
    virtual HRESULT EncodeAsString(BSTR* text) = 0;
    virtual HRESULT InsertChildAt(IKXPropertySet* set, int32_t index, VARIANT_BOOL* inserted) = 0;
    virtual HRESULT PropertyExists(const BSTR& name, VARIANT_BOOL* exists) = 0;
    virtual HRESULT RemoveChild(int32_t index, VARIANT_BOOL* removed) = 0;
    virtual HRESULT RemoveProperty(const BSTR& name, VARIANT_BOOL* removed) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* set) = 0;
    virtual HRESULT SetValue(const BSTR& value, VARIANT_BOOL* set) = 0;
    virtual HRESULT SetType(const BSTR& type, VARIANT_BOOL* set) = 0;
    virtual HRESULT IsConst(VARIANT_BOOL* isConst) = 0;
};

// The dual interface of page script, the set's default interface.
struct IKXPropertySetScript : platform::Interface<IDispatch, "{2D64509E-5DC5-4F93-BA3A-71BAE999C15B}"> {
    virtual HRESULT AddChild(IKXPropertySetScript* set, VARIANT_BOOL* added) = 0;
    virtual HRESULT Copy(IKXPropertySetScript* set, VARIANT_BOOL* copied) = 0;
    virtual HRESULT GetChild(int32_t index, IKXPropertySetScript** child) = 0;
    virtual HRESULT GetChildCount(int32_t* count) = 0;
    virtual HRESULT GetFirstProperty(BSTR* name) = 0;
    virtual HRESULT GetNextProperty(BSTR* name) = 0;
    virtual HRESULT GetProperty(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT GetPropertyCount(int32_t* count) = 0;
    virtual HRESULT GetQueryString(BSTR* text) = 0;
    virtual HRESULT GetType(BSTR* type) = 0;
    virtual HRESULT GetValue(BSTR* value) = 0;
    virtual HRESULT DecodeFromString(const BSTR& text) = 0;
    virtual HRESULT EncodeAsString(BSTR* text) = 0;
    virtual HRESULT EnumProperties(VARIANT_BOOL first, BSTR* name) = 0;
    virtual HRESULT InsertChildAt(IKXPropertySetScript* set, int32_t index, VARIANT_BOOL* inserted) = 0;
    virtual HRESULT PropertyExists(const BSTR& name, VARIANT_BOOL* exists) = 0;
    virtual HRESULT RemoveChild(int32_t index, VARIANT_BOOL* removed) = 0;
    virtual HRESULT RemoveProperty(const BSTR& name, VARIANT_BOOL* removed) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* set) = 0;
    virtual HRESULT SetValue(const BSTR& value, VARIANT_BOOL* set) = 0;
    virtual HRESULT SetType(const BSTR& type, VARIANT_BOOL* set) = 0;
    virtual HRESULT GetChildByType(const BSTR& type, IKXPropertySetScript** child) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// The way from a COM set to the client set it wraps.
struct IKXPropertySetInternalData : platform::Interface<IUnknown, "{1F9586FB-2C44-4D24-9FC3-60B7978D20E4}"> {
    // The wrapped set, which the COM object keeps owning: valid while the caller holds a reference.
    virtual HRESULT GetInternalData(CKXAxPropertySet** data) = 0;
};

class CKXCoPropertySet
    : public platform::ComObject<CKXCoPropertySet, platform::DispatchImpl<IKXPropertySetScript>,
                                 IKXPropertySetInternalData, IKXPropertySet> {
public:
    static constexpr CLSID kClsid = platform::MakeGuid("{90A9CC02-8DCE-4F09-8E63-6D7F6AB4F960}");
    static constexpr std::u16string_view kProgId = u"Karvel.PropertySet.1";
    static constexpr std::u16string_view kDescription = u"Karvel Client PropertySet Class";

    // ----- Static functions: how the client passes sets to and from script -----

    // A new empty writable set; the caller owns the one reference.
    static HRESULT NewCOMPropertySet(IKXPropertySet** set);
    static HRESULT NewCOMPropertySetScript(IKXPropertySetScript** set);
    // A new set that owns `data` from now on; `data` is deleted on every failure path.
    static HRESULT AttachDataToNewCOM(IKXPropertySet** set, std::unique_ptr<CKXAxPropertySet> data,
                                      bool isConst);
    // A new set on the same node as `data`: the client sees script's changes and script the client's.
    static HRESULT ShareDataWithNewCOM(CKXAxPropertySet& data, IKXPropertySet** set, bool isConst = false);
    // The same, read-only for script.
    static HRESULT ShareConstDataWithNewCOM(const CKXAxPropertySet& data, IKXPropertySet** set);
    // A new writable set takes the data; `data` is left empty.
    static HRESULT MoveDataIntoNewCOM(CKXAxPropertySet& data, IKXPropertySet** set);
    // The child at `index` moves into a new writable set and leaves `data`; E_INVALIDARG out of range.
    static HRESULT MoveChildIntoNewCOM(CKXAxPropertySet& data, int index, IKXPropertySet** set);
    // Borrows the client set behind a COM set; E_NOINTERFACE for a null or foreign interface.
    static HRESULT QueryInternalData(IKXPropertySet* set, CKXAxPropertySet** data);
    // The same as a pointer, null (reported) when there is none. The pointer is borrowed: copy the data
    // before changing it.
    static CKXAxPropertySet* GetDataFromCOM(IKXPropertySet* set);
    // An existing writable COM set takes the data, and `data` is left empty; E_FAIL for a const target.
    static HRESULT MoveDataIntoCOM(CKXAxPropertySet& data, IKXPropertySet* set);
    // The child at `index` moves into an existing writable COM set and leaves `data`.
    static HRESULT MoveChildDataIntoCOM(CKXAxPropertySet& data, int index, IKXPropertySet* set);

    // ----- IKXPropertySet -----
    HRESULT AddChild(IKXPropertySet* set, VARIANT_BOOL* added) override;
    HRESULT Copy(IKXPropertySet* set, VARIANT_BOOL* copied) override;
    HRESULT GetChild(int32_t index, IKXPropertySet** child) override;
    HRESULT GetChildByType(const BSTR& type, IKXPropertySet** child) override;
    HRESULT InsertChildAt(IKXPropertySet* set, int32_t index, VARIANT_BOOL* inserted) override;
    HRESULT IsConst(VARIANT_BOOL* isConst) override;

    // ----- IKXPropertySetScript: the set-valued methods go through the IKXPropertySet forms -----
    HRESULT AddChild(IKXPropertySetScript* set, VARIANT_BOOL* added) override;
    HRESULT Copy(IKXPropertySetScript* set, VARIANT_BOOL* copied) override;
    HRESULT GetChild(int32_t index, IKXPropertySetScript** child) override;
    HRESULT GetChildByType(const BSTR& type, IKXPropertySetScript** child) override;
    HRESULT InsertChildAt(IKXPropertySetScript* set, int32_t index, VARIANT_BOOL* inserted) override;
    // Only VARIANT_TRUE counts as `first`; otherwise the enumeration goes on after the name it last gave.
    HRESULT EnumProperties(VARIANT_BOOL first, BSTR* name) override;

    // ----- Both interfaces -----
    HRESULT GetChildCount(int32_t* count) override;
    HRESULT GetFirstProperty(BSTR* name) override;
    HRESULT GetNextProperty(BSTR* name) override;
    HRESULT GetProperty(const BSTR& name, BSTR* value) override;
    HRESULT GetPropertyCount(int32_t* count) override;
    HRESULT GetQueryString(BSTR* text) override;
    HRESULT GetType(BSTR* type) override;
    HRESULT GetValue(BSTR* value) override;
    HRESULT DecodeFromString(const BSTR& text) override;
    HRESULT EncodeAsString(BSTR* text) override;
    HRESULT PropertyExists(const BSTR& name, VARIANT_BOOL* exists) override;
    HRESULT RemoveChild(int32_t index, VARIANT_BOOL* removed) override;
    HRESULT RemoveProperty(const BSTR& name, VARIANT_BOOL* removed) override;
    HRESULT Reset() override;
    HRESULT SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* set) override;
    HRESULT SetValue(const BSTR& value, VARIANT_BOOL* set) override;
    HRESULT SetType(const BSTR& type, VARIANT_BOOL* set) override;

    // ----- IKXPropertySetInternalData -----
    HRESULT GetInternalData(CKXAxPropertySet** data) override;

    // The children one by one: any `first` restarts at child 0; after the last child the answer is a null
    // set and the enumeration stays ended until restarted.
    virtual HRESULT EnumChildren(bool first, IKXPropertySet** child);

protected:
    ~CKXCoPropertySet() override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoPropertySet(std::unique_ptr<CKXAxPropertySet> data, bool isConst);

    void FinalRelease() override;
    // True, after reporting, when this set is const and must not change.
    bool RefusesChange() const;

    std::unique_ptr<CKXAxPropertySet> m_pPropSet;
    bool m_bConst;
    std::u16string m_enumName;      // the property the script's enumeration gave last
    int32_t m_childEnumIndex = -1;  // the next child of EnumChildren; -1 before the start and after the end
};
