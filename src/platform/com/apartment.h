// COM initialisation of a thread. There is no marshalling between apartments here: every object is used on
// the thread that made it. What remains is the per-thread count that CoInitialize and CoUninitialize keep,
// so that the threads that initialise COM do so in pairs, as on the platform.
#pragma once

#include <cstdint>

#include "platform/base/hresult.h"

// S_OK for the first call on a thread, S_FALSE for every further one; each needs its CoUninitialize.
HRESULT CoInitialize(void* reserved = nullptr);
void CoUninitialize();

namespace platform {

// How many CoInitialize calls of this thread are not yet matched by CoUninitialize.
int32_t ComInitializeCount();

}  // namespace platform
