/*
 * Serves a list of VARIANTs through IEnumVARIANT from a private copy and a cursor that Next and
 * Skip advance and Reset rewinds.
 */
#include "platform/com/enum_variant.h"

#include <algorithm>
#include <utility>

#include "platform/com/com_object.h"

namespace platform {
namespace {

class VariantEnumerator final : public ComObject<VariantEnumerator, IEnumVARIANT> {
public:
    explicit VariantEnumerator(std::vector<VARIANT> items) : items_(std::move(items)) {}

    HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) override {
        if (!items && count > 0) return E_POINTER;
        // With five items, Next(3) copies three and answers S_OK; a second Next(3) copies two and
        // answers S_FALSE.
        uint32_t copied = 0;
        for (; copied < count && next_ < items_.size(); ++copied, ++next_)
            items[copied] = items_[next_];
        if (fetched) *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        // next_ never passes the end, so this cannot wrap; the clamp below preserves that.
        const size_t left = items_.size() - next_;
        next_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }

private:
    std::vector<VARIANT> items_;
    size_t next_ = 0;
};

}  // namespace

ComPtr<IEnumVARIANT> MakeEnumVariant(std::vector<VARIANT> items) {
    ComPtr<VariantEnumerator> enumerator;
    if (FAILED(CreateComObject(&enumerator, std::move(items)))) return {};
    // The answer holds its own reference, so the object survives when `enumerator` releases its
    // one.
    ComPtr<IEnumVARIANT> answer;
    (void)enumerator.As(&answer);
    return answer;
}

}  // namespace platform
