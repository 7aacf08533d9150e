// Decodes arbitrary text as an encoded property set. Whatever decodes must survive encoding in both forms
// and decoding again as the same tree (properties compared as sets, since decoding may reorder them), and
// a message handed over whole decodes as the text does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/axprops.h"
#include "fuzz_setup.h"
#include "platform/base/text.h"

namespace {

bool SameNode(const CKXAxPropertySet& a, const CKXAxPropertySet& b) {
    if (a.GetType() != b.GetType() || a.GetValue() != b.GetValue() ||
        a.GetPropertyCount() != b.GetPropertyCount() || a.GetChildCount() != b.GetChildCount()) {
        return false;
    }
    std::u16string name;
    std::u16string value;
    std::u16string other;
    CKXAxPropertySet::Position position;
    for (bool first = true; a.GetNextProperty(first, name, value, position); first = false) {
        if (!b.GetProperty(name, other) || other != value) return false;
    }
    return true;
}

// Compares two trees without recursion: decoded trees may be thousands of levels deep.
bool SameTree(const CKXAxPropertySet& a, const CKXAxPropertySet& b) {
    std::vector<std::pair<const CKXAxPropertySet*, const CKXAxPropertySet*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!SameNode(*x, *y)) return false;
        for (int i = 0; i < x->GetChildCount(); ++i)
            pending.emplace_back(x->GetConstChild(i), y->GetConstChild(i));
    }
    return true;
}

void CheckRoundTrip(const CKXAxPropertySet& decoded, bool delimiterForm) {
    std::u16string text;
    if (!decoded.EncodeAsString(text, delimiterForm)) std::abort();
    CKXAxPropertySet again;
    if (!again.DecodeFromString(text) || !SameTree(decoded, again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::SettleFoundation();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text =
        platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    CKXAxPropertySet set;
    const bool decoded = set.DecodeFromString(text);
    // The same text handed over whole decodes to the same tree, its texts slices of the message.
    CKXAxPropertySet shared;
    if (shared.DecodeFromString(CKXAxPropertyText::Adopt(std::u16string(text))) != decoded ||
        !SameTree(set, shared))
        std::abort();
    if (!decoded) {
        if (set.GetPropertyCount() != 0 || set.GetChildCount() != 0 || !set.GetType().empty()) std::abort();
        return 0;
    }
    CheckRoundTrip(set, false);
    CheckRoundTrip(set, true);
    std::u16string query;
    if (!set.GetQueryString(query)) std::abort();
    return 0;
}
