// The calling thread's last error: the Win32 error number that a failing platform call leaves behind
// (and that some calls set on success, as ERROR_ALREADY_EXISTS for a named object that already existed).
#pragma once

#include "platform/base/hresult.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace platform
