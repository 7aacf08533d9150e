// Decodes arbitrary escaped URL text (each input byte one character, as URL text holds only U+0000 to
// U+00FF). Whatever it decodes to must come back unchanged through URLEncode and URLDecode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/axstringutils.h"
#include "foundation/axutil.h"
#include "fuzz_setup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::SettleFoundation();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string escaped(data, data + size);
    std::u16string decoded;
    const bool valid = URLDecodeUTF8(escaped, decoded);
    if (!valid && !decoded.empty()) std::abort();
    if (CKXAxUtil::URLDecode(escaped) != decoded) std::abort();
    if (CKXAxUtil::URLDecode(CKXAxUtil::URLEncode(decoded)) != decoded) std::abort();
    return 0;
}
