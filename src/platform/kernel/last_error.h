// The calling thread's last error: the Win32 error number that a failing platform call leaves behind
// (and that some calls set on success, as ERROR_ALREADY_EXISTS for a named object that already existed).
#pragma once

#include <string>

#include "platform/base/hresult.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD error);
// The system's message text of an error number, ending in a full stop; empty for ERROR_SUCCESS.
std::u16string SystemErrorText(DWORD error);

}  // namespace platform
