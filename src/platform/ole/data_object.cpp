/*
 * Lists the formats of data objects and copies or releases the media that carry the data.
 * CreateFormatEnumerator copies the caller's formats into one constant vector; an enumerator walks
 * it with an index of its own, so clones share the list without moving one another.
 * ReleaseStgMedium frees a medium according to its owner and kind, and OleDuplicateData fills a
 * new global block from a locked source.
 */
#include "platform/ole/data_object.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/com/com_object.h"

namespace platform {
namespace {

// Formats shared by an enumerator and its clones; each keeps its own place.
class FormatEnumerator final : public ComObject<FormatEnumerator, IEnumFORMATETC> {
public:
    FormatEnumerator(std::shared_ptr<const std::vector<FORMATETC>> formats, size_t position)
        : formats_(std::move(formats)), position_(position) {}

    HRESULT Next(uint32_t count, FORMATETC* formats, uint32_t* fetched) override {
        if (fetched) *fetched = 0;
        // Without `fetched` the caller has only the result to go by, which tells one format from
        // none but cannot give a larger number.
        if (!formats || (!fetched && count != 1)) return E_INVALIDARG;
        uint32_t copied = 0;
        while (copied < count && position_ < formats_->size())
            formats[copied++] = (*formats_)[position_++];
        if (fetched) *fetched = copied;
        // With three formats and position_ at 2, a request for 2 copies one, leaves position_ at 3
        // and gives S_FALSE.
        return copied == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(uint32_t count) override {
        // position_ never passes the end of the list, so this cannot wrap; the step below is cut
        // to keep it so.
        const size_t left = formats_->size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumFORMATETC** clone) override {
        if (!clone) return E_INVALIDARG;
        *clone = nullptr;
        ComPtr<FormatEnumerator> created;
        const HRESULT hr = CreateComObject(&created, formats_, position_);
        if (SUCCEEDED(hr)) *clone = created.Detach();
        return hr;
    }

private:
    std::shared_ptr<const std::vector<FORMATETC>> formats_;
    size_t position_;
};

}  // namespace

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
            case TYMED_HGLOBAL:
                if (medium->hGlobal) GlobalFree(medium->hGlobal);
                break;
            case TYMED_ISTREAM:
                if (medium->pstm) medium->pstm->Release();
                break;
            case TYMED_ISTORAGE:
                if (medium->pstg) medium->pstg->Release();
                break;
            default:
                break;
        }
    }
    *medium = STGMEDIUM{};
}

HGLOBAL OleDuplicateData(HGLOBAL source, CLIPFORMAT /*format*/, uint32_t flags) {
    ScopedGlobalLock<uint8_t> bytes(source);
    if (!bytes.data()) return nullptr;
    UniqueGlobal copy(GlobalAlloc(flags == 0 ? GMEM_MOVEABLE : flags, bytes.bytes()));
    if (!copy) return nullptr;
    ScopedGlobalLock<uint8_t> target(copy.get());
    if (!target.data()) return nullptr;
    if (bytes.bytes() > 0) std::memcpy(target.data(), bytes.data(), bytes.bytes());
    // The handle leaves `copy` first, so the block survives the scope; `target` then unlocks it
    // before the caller goes on.
    return copy.release();
}

HRESULT CreateFormatEnumerator(std::span<const FORMATETC> formats, IEnumFORMATETC** enumerator) {
    if (!enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    std::shared_ptr<const std::vector<FORMATETC>> copies;
    try {
        // Running out of memory while copying throws, and callers expect an HRESULT, so the
        // exception stops here.
        copies = std::make_shared<const std::vector<FORMATETC>>(formats.begin(), formats.end());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ComPtr<FormatEnumerator> created;
    const HRESULT hr = CreateComObject(&created, std::move(copies), size_t{0});
    if (SUCCEEDED(hr)) *enumerator = created.Detach();
    return hr;
}

}  // namespace platform
