// Reads arbitrary bytes as a request's query text with every reader this processor runs. The vector readers
// must give the fields the byte-by-byte reader gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "webengine/form_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const webengine::FormFields portable = webengine::ParseQueryText(text, webengine::QueryReader::kPortable);
    for (const auto reader :
         {webengine::QueryReader::kSsse3, webengine::QueryReader::kAvx2, webengine::QueryReader::kAvx512}) {
        if (webengine::Supports(reader) && webengine::ParseQueryText(text, reader) != portable) std::abort();
    }
    return 0;
}
