/*
 * Keeps one process-wide settings value, copied in and out whole under a mutex.
 */
#include "platform/gdi/display.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
DisplaySettings g_settings;

}  // namespace

DisplaySettings CurrentDisplaySettings() {
    std::lock_guard guard(g_mutex);
    // The returned copy is made before the guard unlocks.
    return g_settings;
}

void SetDisplaySettings(const DisplaySettings& settings) {
    std::lock_guard guard(g_mutex);
    g_settings = settings;
}

}  // namespace platform
