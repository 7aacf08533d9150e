#include "platform/com/apartment.h"

namespace {

thread_local int32_t t_initializeCount = 0;

}  // namespace

HRESULT CoInitialize(void*) { return t_initializeCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    // An unmatched call is the caller's fault; the count never goes below zero.
    if (t_initializeCount > 0) --t_initializeCount;
}

namespace platform {

int32_t ComInitializeCount() { return t_initializeCount; }

}  // namespace platform
