/*
 * Gives script and native callers a fixed list of elements. Create charges the page's memory
 * account before it builds a list, item and tags search the list, and tags returns its matches as
 * a new collection charged to the same account. Calls by name from script are resolved and run
 * through the shared CollectionMembers table. The list holds a reference to each element, so its
 * entries stay valid after they leave the page.
 */
#include "platform/page/collection.h"

#include "platform/base/text.h"
#include "platform/page/element.h"
#include "platform/page/page_dispatch.h"

namespace platform {

namespace {

// Floating-point values count too, as script may pass its numbers as VT_R8; Pick converts what
// passes here to VT_I4.
bool IsNumber(VARTYPE vt) {
    return vt == VT_I2 || vt == VT_I4 || vt == VT_UI4 || vt == VT_UI1 || vt == VT_R8;
}

}  // namespace

ComPtr<ElementCollection> ElementCollection::Create(const std::vector<Element*>& elements,
                                                    std::shared_ptr<MemoryAccount> account) {
    MemoryCharge held(std::move(account));
    // The charge is taken before anything is allocated, so a refused list costs nothing. It covers
    // the collection object and one pointer per element, not the elements themselves.
    if (!held.Take(sizeof(ElementCollection) + elements.size() * sizeof(ComPtr<Element>))) return nullptr;
    ComPtr<ElementCollection> collection;
    collection.Attach(new ElementCollection(std::vector<ComPtr<Element>>(elements.begin(), elements.end()),
                                            std::move(held)));
    return collection;
}

HRESULT ElementCollection::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IHTMLElementCollection>(this, iid),
                       static_cast<IHTMLElementCollection*>(this), object);
}

uint32_t ElementCollection::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT ElementCollection::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }
HRESULT ElementCollection::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    return CollectionMembers().GetIDsOfNames(names, dispids);
}
HRESULT ElementCollection::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    return CollectionMembers().Invoke(this, dispid, flags, params, result);
}

HRESULT ElementCollection::get_length(int32_t* length) {
    if (!length) return E_POINTER;
    *length = static_cast<int32_t>(elements_.size());
    return S_OK;
}

HRESULT ElementCollection::Pick(const std::vector<ComPtr<Element>>& elements, const VARIANT& name,
                                const VARIANT& index, IDispatch** element) {
    if (!element) return E_POINTER;
    *element = nullptr;
    // Script may pass a variable by reference, so the type tests below look at the value behind
    // it.
    const VARIANT& key = name.Dereference();
    const VARIANT& which = index.Dereference();
    Element* picked = nullptr;
    // A numeric name is a zero-based position, and index is then ignored. A position outside the
    // list is no error: it leaves picked null.
    if (IsNumber(key.vt())) {
        VARIANT number;
        if (FAILED(VariantChangeType(&number, key, VT_I4))) return E_INVALIDARG;
        const int32_t at = number.lVal();
        if (at >= 0 && static_cast<size_t>(at) < elements.size())
            picked = elements[static_cast<size_t>(at)].Get();
    } else if (key.vt() == VT_BSTR) {
        // With a text name, index chooses among the matches, and a non-numeric one means the
        // first. For matches at positions 1, 4 and 7 and index 1, the element at 1 lowers wanted
        // to 0 and the one at 4 is picked.
        int32_t wanted = 0;
        if (IsNumber(which.vt())) {
            VARIANT number;
            if (FAILED(VariantChangeType(&number, which, VT_I4))) return E_INVALIDARG;
            wanted = number.lVal();
        }
        const std::u16string& text = key.bstrVal().Text();
        for (const ComPtr<Element>& candidate : elements) {
            if (candidate->Id() != text && candidate->Attribute(u"name").value_or(u"") != text) continue;
            if (wanted-- == 0) {
                picked = candidate.Get();
                break;
            }
        }
    } else {
        return E_INVALIDARG;
    }
    // Finding nothing is success with a null element; E_INVALIDARG is kept for arguments of the
    // wrong type.
    if (!picked) return S_OK;
    return ComPtr<IDispatch>(static_cast<IHTMLElement*>(picked)).CopyTo(element);
}

HRESULT ElementCollection::item(const VARIANT& name, const VARIANT& index, IDispatch** element) {
    return Pick(elements_, name, index, element);
}

HRESULT ElementCollection::tags(const VARIANT& tag, IDispatch** elements) {
    if (!elements) return E_POINTER;
    *elements = nullptr;
    const VARIANT& key = tag.Dereference();
    if (key.vt() != VT_BSTR) return E_INVALIDARG;
    std::vector<Element*> matching;
    for (const ComPtr<Element>& element : elements_) {
        if (EqualsNoCase(element->Tag(), key.bstrVal().Text())) matching.push_back(element.Get());
    }
    // No match still gives a collection, of length zero. A null one means the account refused the
    // charge.
    const ComPtr<ElementCollection> collection = Create(matching, held_.Account());
    if (!collection) return E_OUTOFMEMORY;
    return ComPtr<IDispatch>(collection.Get()).CopyTo(elements);
}

}  // namespace platform
