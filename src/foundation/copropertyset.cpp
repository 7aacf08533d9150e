/*
 * Presents a CKXAxPropertySet to COM callers through a typed interface, a script interface and an
 * internal one that hands out the raw data. A wrapper owns one handle; handles can share a node,
 * so wrappers from the Share functions and GetChild act on the same data, while the Move functions
 * transfer it. AttachDataToNewCOM is the common path to a new wrapper, and QueryInternalData leads
 * back from an interface to the data. Script overloads convert sets and leave the work to the
 * typed ones. The const flag belongs to the wrapper, and the changing methods test it before they
 * touch the data.
 */
#include "foundation/copropertyset.h"

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/cmcomcro.h"

namespace {

constexpr std::u16string_view kConstRefusal = u"Cannot modify const property set  object";

// Valid indexes run from 0 to count - 1: with three children 2 passes, 3 and -1 do not.
// EnumChildren relies on -1 failing here, because it parks its position there.
bool IsChildIndex(const CKXAxPropertySet& set, int32_t index) {
    return index >= 0 && index < set.GetChildCount();
}

// The typed form of a set that script handed over; null when it has none.
platform::ComPtr<IKXPropertySet> TypedForm(IKXPropertySetScript* set) {
    platform::ComPtr<IKXPropertySet> typed;
    // The result is dropped because the null pointer already tells the caller; the typed overloads
    // turn it into their own error codes.
    if (set) (void)platform::QueryInterfaceTo(set, &typed);
    return typed;
}

// The script form of a set the typed form answered.
HRESULT ToScriptForm(const platform::ComPtr<IKXPropertySet>& typed, IKXPropertySetScript** set) {
    // No set is a valid answer, as when GetChildByType finds nothing. The out value is not written
    // here, so callers must have cleared it beforehand.
    if (!typed) return S_OK;
    platform::ComPtr<IKXPropertySetScript> script;
    const HRESULT hr = platform::QueryInterfaceTo(typed.Get(), &script);
    *set = script.Detach();
    return hr;
}

}  // namespace

const platform::DispatchTable& IKXPropertySetScript::TypeInfo() {
    using I = IKXPropertySetScript;
    // Built once, on the first call. The numbers are part of the contract with callers that bind
    // by number, so existing entries must keep theirs; 0x4 and 0xf have no entry.
    static const platform::DispatchTable table{
        platform::Method<&I::AddChild>(u"AddChild", 0x1),
        platform::Method<&I::Copy>(u"Copy", 0x2),
        platform::Method<&I::GetChild>(u"GetChild", 0x3),
        platform::Method<&I::GetChildCount>(u"GetChildCount", 0x5),
        platform::Method<&I::GetFirstProperty>(u"GetFirstProperty", 0x6),
        platform::Method<&I::GetNextProperty>(u"GetNextProperty", 0x7),
        platform::Method<&I::GetProperty>(u"GetProperty", 0x8),
        platform::Method<&I::GetPropertyCount>(u"GetPropertyCount", 0x9),
        platform::Method<&I::GetQueryString>(u"GetQueryString", 0xa),
        platform::Method<&I::GetType>(u"GetType", 0xb),
        platform::Method<&I::GetValue>(u"GetValue", 0xc),
        platform::Method<&I::DecodeFromString>(u"DecodeFromString", 0xd),
        platform::Method<&I::EncodeAsString>(u"EncodeAsString", 0xe),
        platform::Method<&I::EnumProperties>(u"EnumProperties", 0x10),
        platform::Method<&I::InsertChildAt>(u"InsertChildAt", 0x11),
        platform::Method<&I::PropertyExists>(u"PropertyExists", 0x12),
        platform::Method<&I::RemoveChild>(u"RemoveChild", 0x13),
        platform::Method<&I::RemoveProperty>(u"RemoveProperty", 0x14),
        platform::Method<&I::Reset>(u"Reset", 0x15),
        platform::Method<&I::SetProperty>(u"SetProperty", 0x16),
        platform::Method<&I::SetValue>(u"SetValue", 0x17),
        platform::Method<&I::SetType>(u"SetType", 0x18),
        platform::Method<&I::GetChildByType>(u"GetChildByType", 0x19),
    };
    return table;
}

CKXCoPropertySet::CKXCoPropertySet(std::unique_ptr<CKXAxPropertySet> data, bool isConst)
    : m_pPropSet(std::move(data)), m_bConst(isConst) {}

// The data must already be gone when the destructor runs; FinalRelease is where it is let go.
CKXCoPropertySet::~CKXCoPropertySet() { KX_ASSERT(!m_pPropSet); }

void CKXCoPropertySet::FinalRelease() {
    // Deleting the handle releases the node; client handles that share it keep it alive.
    KX_ASSERT(m_pPropSet);
    m_pPropSet.reset();
}

// Reports the refusal as well as answering it, so a caller just returns E_FAIL. A wrapper that is
// not const passes silently.
bool CKXCoPropertySet::RefusesChange() const {
    if (!m_bConst) return false;
    KX_ASSERT_FAILED_MSG(kConstRefusal);
    return true;
}

// ----- Static functions -----

HRESULT CKXCoPropertySet::NewCOMPropertySet(IKXPropertySet** set) {
    return AttachDataToNewCOM(set, std::make_unique<CKXAxPropertySet>(), false);
}

HRESULT CKXCoPropertySet::NewCOMPropertySetScript(IKXPropertySetScript** set) {
    // Checked before anything is created, and cleared because ToScriptForm leaves the value alone
    // when it has nothing to convert.
    KX_CHECK_OUT(set);
    platform::ComPtr<IKXPropertySet> typed;
    const HRESULT hr = NewCOMPropertySet(typed.Receive());
    if (FAILED(hr)) return hr;
    return ToScriptForm(typed, set);
}

// Takes ownership of `data` in every case: the new object holds it on success, and it is destroyed
// on the failure paths. The caller gets one reference to the object, and null whenever the result
// is a failure.
HRESULT CKXCoPropertySet::AttachDataToNewCOM(IKXPropertySet** set, std::unique_ptr<CKXAxPropertySet> data,
                                             bool isConst) {
    if (set) *set = nullptr;
    if (!set || !data) {
        KX_ASSERT_FAILED_MSG(u"Pointer is invalid");
        return E_POINTER;
    }
    platform::ComPtr<CKXCoPropertySet> object;
    // On failure the object never took `data`, which goes when this function returns.
    if (FAILED(platform::CreateComObject(&object, std::move(data), isConst))) {
        KX_ASSERT_FAILED_MSG(u"Cannot create a new property set object");
        return E_FAIL;
    }
    // The object is handed out by Detach at the end, so a failed query here lets `object` release
    // it, and the data with it.
    platform::ComPtr<IKXPropertySet> typed;
    if (FAILED(object.As(&typed))) {
        KX_ASSERT_FAILED_MSG(u"Cannot query an interface");
        return E_FAIL;
    }
    *set = typed.Detach();
    return S_OK;
}

// The new wrapper gets its own handle to the same node, so changes made through it show in `data`,
// and the node survives whichever handle goes first.
HRESULT CKXCoPropertySet::ShareDataWithNewCOM(CKXAxPropertySet& data, IKXPropertySet** set, bool isConst) {
    return AttachDataToNewCOM(set, data.CreateReference(), isConst);
}

// Const applies to access through the new wrapper. The node stays shared, so a change made through
// another handle is still visible in it.
HRESULT CKXCoPropertySet::ShareConstDataWithNewCOM(const CKXAxPropertySet& data, IKXPropertySet** set) {
    return AttachDataToNewCOM(set, data.CreateReference(), true);
}

HRESULT CKXCoPropertySet::MoveDataIntoNewCOM(CKXAxPropertySet& data, IKXPropertySet** set) {
    auto moved = std::make_unique<CKXAxPropertySet>();
    moved->MoveData(data);
    return AttachDataToNewCOM(set, std::move(moved), false);
}

HRESULT CKXCoPropertySet::MoveChildIntoNewCOM(CKXAxPropertySet& data, int index, IKXPropertySet** set) {
    if (!IsChildIndex(data, index)) {
        // AttachDataToNewCOM, which normally clears the out value, is not reached on this path. A
        // null `set` is tolerated here because the index error is the answer.
        if (set) *set = nullptr;
        return E_INVALIDARG;
    }
    auto moved = std::make_unique<CKXAxPropertySet>();
    // The child must be detached after the index check, since that is the sole range test on this
    // path.
    data.DetachChild(index, *moved);
    return AttachDataToNewCOM(set, std::move(moved), false);
}

// The pointer answered is borrowed: the wrapper behind `set` still owns the data, so the caller
// must keep `set` alive while using it and must not delete it. A null `set` answers E_NOINTERFACE,
// the same as an object without the internal interface.
HRESULT CKXCoPropertySet::QueryInternalData(IKXPropertySet* set, CKXAxPropertySet** data) {
    KX_CHECK_OUT(data);
    platform::ComPtr<IKXPropertySetInternalData> internal;
    if (!set || FAILED(platform::QueryInterfaceTo(set, &internal))) {
        KX_ASSERT_FAILED_MSG(u"Cannot query an interface");
        return E_NOINTERFACE;
    }
    const HRESULT hr = internal->GetInternalData(data);
    if (FAILED(hr)) {
        KX_ASSERT_FAILED_MSG(u"Cannot get pointer to property set");
        return hr;
    }
    // An implementation may succeed and still have no data. Turning that into E_FAIL lets callers
    // dereference the pointer after a success without another test.
    if (!*data) {
        KX_ASSERT_FAILED_MSG(u"Pointer to property set is invalid");
        return E_FAIL;
    }
    return S_OK;
}

// For callers that need no error code: null stands for every failure. The pointer is borrowed, as
// in QueryInternalData.
CKXAxPropertySet* CKXCoPropertySet::GetDataFromCOM(IKXPropertySet* set) {
    if (!set) {
        KX_ASSERT_FAILED_MSG(u"Invalid interface pointer");
        return nullptr;
    }
    CKXAxPropertySet* data = nullptr;
    if (FAILED(QueryInternalData(set, &data))) {
        KX_ASSERT_FAILED();
        return nullptr;
    }
    return data;
}

HRESULT CKXCoPropertySet::MoveDataIntoCOM(CKXAxPropertySet& data, IKXPropertySet* set) {
    if (!set) return E_INVALIDARG;
    // Starts as const so that an implementation which succeeds without writing the value is
    // refused; a failed IsConst call is refused as well.
    VARIANT_BOOL isConst = VARIANT_TRUE;
    if (FAILED(set->IsConst(&isConst)) || isConst == VARIANT_TRUE) {
        KX_ASSERT_FAILED_MSG(kConstRefusal);
        return E_FAIL;
    }
    // The internal pointer does not carry the const flag, which is why IsConst has to be asked
    // before this step.
    CKXAxPropertySet* target = nullptr;
    const HRESULT hr = QueryInternalData(set, &target);
    if (FAILED(hr)) return hr;
    target->MoveData(data);
    return S_OK;
}

HRESULT CKXCoPropertySet::MoveChildDataIntoCOM(CKXAxPropertySet& data, int index, IKXPropertySet* set) {
    // Arguments are tested before constness, so a bad index answers E_INVALIDARG even for a const
    // target, and `data` keeps its child on every failure.
    if (!set || !IsChildIndex(data, index)) return E_INVALIDARG;
    VARIANT_BOOL isConst = VARIANT_TRUE;
    if (FAILED(set->IsConst(&isConst)) || isConst == VARIANT_TRUE) {
        KX_ASSERT_FAILED_MSG(kConstRefusal);
        return E_FAIL;
    }
    CKXAxPropertySet* target = nullptr;
    const HRESULT hr = QueryInternalData(set, &target);
    if (FAILED(hr)) return hr;
    // A set cannot take a child of its own into itself.
    if (target->SharesNodeWith(data)) return E_INVALIDARG;
    data.DetachChild(index, *target);
    return S_OK;
}

// ----- IKXPropertySet -----

HRESULT CKXCoPropertySet::AddChild(IKXPropertySet* set, VARIANT_BOOL* added) {
    KX_CHECK_OUT(added);
    // Constness comes before the argument, so a const set answers E_FAIL even for a null `set`.
    // `added` stays VARIANT_FALSE on each early return.
    if (RefusesChange()) return E_FAIL;
    if (!set) return E_INVALIDARG;
    CKXAxPropertySet* source = nullptr;
    const HRESULT hr = QueryInternalData(set, &source);
    if (FAILED(hr)) return hr;
    m_pPropSet->AddChild(*source);
    *added = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKXCoPropertySet::Copy(IKXPropertySet* set, VARIANT_BOOL* copied) {
    KX_CHECK_OUT(copied);
    if (RefusesChange()) return E_FAIL;
    CKXAxPropertySet* source = nullptr;
    const HRESULT hr = QueryInternalData(set, &source);
    if (FAILED(hr)) {
        // A source that cannot be read leaves this set empty rather than with its old content. A
        // null `set` takes this path too, as QueryInternalData rejects it.
        m_pPropSet->Reset();
        return hr;
    }
    m_pPropSet->Copy(*source);
    *copied = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKXCoPropertySet::GetChild(int32_t index, IKXPropertySet** child) {
    KX_CHECK_OUT(child);
    // GetChild on the data is dereferenced below without a null test, so the index has to be
    // proven valid first.
    if (!IsChildIndex(*m_pPropSet, index)) {
        KX_ASSERT_FAILED_MSG(u"Invalid argument");
        return E_INVALIDARG;
    }
    // The child's wrapper shares the child's node, so changes through it change this set's child.
    return AttachDataToNewCOM(child, m_pPropSet->GetChild(index)->CreateReference(), m_bConst);
}

HRESULT CKXCoPropertySet::GetChildByType(const BSTR& type, IKXPropertySet** child) {
    KX_CHECK_OUT(child);
    KX_ASSERT(!type.IsNull());
    const int index = m_pPropSet->FindChildByType(type.Text(), 0);
    // No match is not an error: the caller gets S_OK with a null child and must test the pointer.
    if (index < 0) return S_OK;
    return GetChild(index, child);
}

HRESULT CKXCoPropertySet::InsertChildAt(IKXPropertySet* set, int32_t index, VARIANT_BOOL* inserted) {
    KX_CHECK_OUT(inserted);
    if (RefusesChange()) return E_FAIL;
    // The position just past the last child is allowed: with two children 0, 1 and 2 are accepted,
    // while -1 and 3 answer S_OK with `inserted` left VARIANT_FALSE. Callers therefore have to
    // look at `inserted`, not just at the result.
    if (index < 0 || index > m_pPropSet->GetChildCount()) return S_OK;
    if (!set) return E_INVALIDARG;
    CKXAxPropertySet* source = nullptr;
    const HRESULT hr = QueryInternalData(set, &source);
    if (FAILED(hr)) return hr;
    m_pPropSet->InsertChildAt(index, *source);
    *inserted = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKXCoPropertySet::IsConst(VARIANT_BOOL* isConst) {
    KX_CHECK_OUT(isConst);
    *isConst = platform::ToVariantBool(m_bConst);
    return S_OK;
}

// ----- IKXPropertySetScript -----

HRESULT CKXCoPropertySet::AddChild(IKXPropertySetScript* set, VARIANT_BOOL* added) {
    // A null set and one without a typed form both arrive as null, which the typed overload
    // answers with E_INVALIDARG after its own checks.
    return AddChild(TypedForm(set).Get(), added);
}

HRESULT CKXCoPropertySet::Copy(IKXPropertySetScript* set, VARIANT_BOOL* copied) {
    KX_CHECK_OUT(copied);
    // Stops a null set before the typed overload, which would empty this set. A non-null set
    // without a typed form still goes on and has that effect.
    if (!set) return E_INVALIDARG;
    return Copy(TypedForm(set).Get(), copied);
}

HRESULT CKXCoPropertySet::GetChild(int32_t index, IKXPropertySetScript** child) {
    KX_CHECK_OUT(child);
    platform::ComPtr<IKXPropertySet> typed;
    // The typed overload does the index check and passes on constness, so a child reached by
    // script is as const as its parent.
    const HRESULT hr = GetChild(index, typed.Receive());
    if (FAILED(hr)) return hr;
    return ToScriptForm(typed, child);
}

HRESULT CKXCoPropertySet::GetChildByType(const BSTR& type, IKXPropertySetScript** child) {
    KX_CHECK_OUT(child);
    platform::ComPtr<IKXPropertySet> typed;
    const HRESULT hr = GetChildByType(type, typed.Receive());
    if (FAILED(hr)) return hr;
    // When no child matched, `typed` is null and this answers S_OK with `child` still null.
    return ToScriptForm(typed, child);
}

HRESULT CKXCoPropertySet::InsertChildAt(IKXPropertySetScript* set, int32_t index, VARIANT_BOOL* inserted) {
    return InsertChildAt(TypedForm(set).Get(), index, inserted);
}

// m_enumName is the position of the enumeration, kept between calls. It is one per wrapper and
// shared with GetFirstProperty and GetNextProperty, so two interleaved loops over the same object
// disturb each other. Anything but VARIANT_TRUE, which is -1, continues the enumeration; a plain 1
// does not restart it.
HRESULT CKXCoPropertySet::EnumProperties(VARIANT_BOOL first, BSTR* name) {
    KX_CHECK_OUT(name);
    std::u16string value;
    // At the end, and when the remembered property is gone, the name comes back empty.
    if (!m_pPropSet->EnumProperties(first == VARIANT_TRUE, m_enumName, value)) m_enumName.clear();
    *name = BSTR(m_enumName);
    return S_OK;
}

// ----- Both interfaces -----

HRESULT CKXCoPropertySet::GetChildCount(int32_t* count) {
    KX_CHECK_OUT(count);
    *count = m_pPropSet->GetChildCount();
    return S_OK;
}

// Starts the loop that GetNextProperty continues; an empty name ends it. Removing the property
// just returned also ends it, because the next call looks for that name.
HRESULT CKXCoPropertySet::GetFirstProperty(BSTR* name) { return EnumProperties(VARIANT_TRUE, name); }

HRESULT CKXCoPropertySet::GetNextProperty(BSTR* name) { return EnumProperties(VARIANT_FALSE, name); }

HRESULT CKXCoPropertySet::GetProperty(const BSTR& name, BSTR* value) {
    KX_CHECK_OUT(value);
    KX_ASSERT(!name.IsNull());
    std::u16string text;  // stays empty for a missing property
    // A missing property and one with an empty value look the same here, S_OK with empty text;
    // PropertyExists tells them apart.
    m_pPropSet->GetProperty(name.Text(), text);
    *value = BSTR(std::move(text));
    return S_OK;
}

HRESULT CKXCoPropertySet::GetPropertyCount(int32_t* count) {
    // A null pointer answers E_INVALIDARG here, not the E_POINTER that KX_CHECK_OUT gives
    // elsewhere.
    if (!count) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    *count = m_pPropSet->GetPropertyCount();
    return S_OK;
}

HRESULT CKXCoPropertySet::GetQueryString(BSTR* text) {
    KX_CHECK_OUT(text);
    std::u16string query;
    const bool written = m_pPropSet->GetQueryString(query);
    *text = BSTR(std::move(query));  // the empty text on failure
    return written ? S_OK : E_FAIL;
}

HRESULT CKXCoPropertySet::GetType(BSTR* type) {
    KX_CHECK_OUT(type);
    *type = BSTR(m_pPropSet->GetType());
    return S_OK;
}

HRESULT CKXCoPropertySet::GetValue(BSTR* value) {
    KX_CHECK_OUT(value);
    *value = BSTR(m_pPropSet->GetValue());
    return S_OK;
}

HRESULT CKXCoPropertySet::DecodeFromString(const BSTR& text) {
    // Null is reported and empty text is refused silently. Both are turned away before decoding
    // starts, so the set keeps its content.
    if (text.IsNull()) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    if (text.IsEmpty()) return E_INVALIDARG;
    if (RefusesChange()) return E_FAIL;
    // A failed decode leaves the set empty.
    return m_pPropSet->DecodeFromString(text.Text()) ? S_OK : E_FAIL;
}

HRESULT CKXCoPropertySet::EncodeAsString(BSTR* text) {
    KX_CHECK_OUT(text);
    std::u16string encoded;
    const bool written = m_pPropSet->EncodeAsString(encoded, false);
    *text = BSTR(std::move(encoded));  // the empty text on failure
    return written ? S_OK : E_FAIL;
}

HRESULT CKXCoPropertySet::PropertyExists(const BSTR& name, VARIANT_BOOL* exists) {
    KX_CHECK_OUT(exists);
    KX_ASSERT(!name.IsNull());
    // The value is fetched just to learn whether the lookup succeeds, so a property with an empty
    // value still counts as existing.
    std::u16string value;
    *exists = platform::ToVariantBool(m_pPropSet->GetProperty(name.Text(), value));
    return S_OK;
}

// There is no index test here: the data's own answer becomes `removed`, and the result is S_OK
// even when that is VARIANT_FALSE.
HRESULT CKXCoPropertySet::RemoveChild(int32_t index, VARIANT_BOOL* removed) {
    KX_CHECK_OUT(removed);
    if (RefusesChange()) return E_FAIL;
    *removed = platform::ToVariantBool(m_pPropSet->RemoveChild(index));
    return S_OK;
}

HRESULT CKXCoPropertySet::RemoveProperty(const BSTR& name, VARIANT_BOOL* removed) {
    KX_CHECK_OUT(removed);
    KX_ASSERT(!name.IsNull());
    if (RefusesChange()) return E_FAIL;
    *removed = platform::ToVariantBool(m_pPropSet->RemoveProperty(name.Text()));
    return S_OK;
}

HRESULT CKXCoPropertySet::Reset() {
    // With no out value to carry the outcome, E_FAIL is the caller's sign that a const set kept
    // its content.
    if (RefusesChange()) return E_FAIL;
    m_pPropSet->Reset();
    return S_OK;
}

HRESULT CKXCoPropertySet::SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* set) {
    KX_CHECK_OUT(set);
    KX_ASSERT(!name.IsNull());
    if (RefusesChange()) return E_FAIL;
    m_pPropSet->SetProperty(name.Text(), value.Text());
    *set = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKXCoPropertySet::SetValue(const BSTR& value, VARIANT_BOOL* set) {
    KX_CHECK_OUT(set);
    if (RefusesChange()) return E_FAIL;
    m_pPropSet->SetValue(value.Text());
    *set = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKXCoPropertySet::SetType(const BSTR& type, VARIANT_BOOL* set) {
    KX_CHECK_OUT(set);
    if (RefusesChange()) return E_FAIL;
    m_pPropSet->SetType(type.Text());
    *set = VARIANT_TRUE;
    return S_OK;
}

// ----- IKXPropertySetInternalData -----

HRESULT CKXCoPropertySet::GetInternalData(CKXAxPropertySet** data) {
    KX_CHECK_OUT(data);
    *data = m_pPropSet.get();
    return S_OK;
}

// Walks the children by a position kept between calls. With two children, a call with `first`
// answers child 0, the next child 1, and the third finds position 2 out of range and answers S_OK
// with null. The position is an index, so inserting or removing children during the walk can skip
// or repeat one.
HRESULT CKXCoPropertySet::EnumChildren(bool first, IKXPropertySet** child) {
    KX_CHECK_OUT(child);
    if (first) m_childEnumIndex = 0;
    if (!IsChildIndex(*m_pPropSet, m_childEnumIndex)) {
        // Parking at -1 keeps later calls at the end until `first` is passed, even if children are
        // added meanwhile.
        m_childEnumIndex = -1;
        return S_OK;
    }
    const HRESULT hr = GetChild(m_childEnumIndex, child);
    if (FAILED(hr)) {
        KX_ASSERT_FAILED_MSG(u"Cannot create a new property set");
        return hr;
    }
    // Advanced after success alone, so a call that failed to create the wrapper can be repeated
    // for the same child.
    ++m_childEnumIndex;
    return S_OK;
}
