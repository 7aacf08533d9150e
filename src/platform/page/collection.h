// A list of elements handed to script and to the client: document.all, forms, getElementsBy..., an
// element's children and all. It is a snapshot taken when it was asked for.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/memory_account.h"
#include "platform/com/com_ptr.h"
#include "platform/page/element.h"
#include "platform/page/html_dom.h"
#include "platform/page/page_object.h"

namespace platform {

class ElementCollection final : public IHTMLElementCollection {
public:
    // The list holds its elements from the page's memory account, for script may keep as many lists as it
    // likes; null when the account does not admit it.
    static ComPtr<ElementCollection> Create(const std::vector<Element*>& elements,
                                            std::shared_ptr<MemoryAccount> account);

    const std::vector<ComPtr<Element>>& Elements() const { return elements_; }

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    HRESULT get_length(int32_t* length) override;
    HRESULT item(const VARIANT& name, const VARIANT& index, IDispatch** element) override;
    HRESULT tags(const VARIANT& tag, IDispatch** elements) override;

    // The element that item() picks from `elements` (shared with the form's item).
    static HRESULT Pick(const std::vector<ComPtr<Element>>& elements, const VARIANT& name,
                        const VARIANT& index, IDispatch** element);

private:
    ElementCollection(std::vector<ComPtr<Element>> elements, MemoryCharge held)
        : elements_(std::move(elements)), held_(std::move(held)) {}

    RefCount refs_;
    std::vector<ComPtr<Element>> elements_;
    MemoryCharge held_;
};

}  // namespace platform
