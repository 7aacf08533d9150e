/*
 * Keeps one error number per thread, so a failure on one thread cannot overwrite the number
 * another is about to read, and words such numbers in English.
 */
#include "platform/kernel/last_error.h"

#include "platform/base/text.h"

namespace platform {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

std::u16string SystemErrorText(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return {};
        case ERROR_FILE_NOT_FOUND:
            return u"The system cannot find the file specified.";
        case ERROR_PATH_NOT_FOUND:
            return u"The system cannot find the path specified.";
        case ERROR_ACCESS_DENIED:
            return u"Access is denied.";
        case ERROR_NO_ASSOCIATION:
            return u"No application is associated with the specified file for this operation.";
        default:
            // Widened to a signed 64-bit value first, so large numbers stay positive; 87 has no
            // case and gives "System error 87."
            return u"System error " + ToU16(static_cast<int64_t>(error)) + u".";
    }
}

}  // namespace platform
