// Decodes arbitrary text in the string-array form. Items that decode must encode and decode back to the
// same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/axutil.h"
#include "fuzz_setup.h"
#include "platform/base/text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::SettleFoundation();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text =
        platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    CKXAtlStringArray items;
    if (!CKXAxUtil::DecodeStringArray(text, items)) return 0;
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(items, encoded);
    CKXAtlStringArray again;
    if (!CKXAxUtil::DecodeStringArray(encoded, again) || again != items) std::abort();
    return 0;
}
