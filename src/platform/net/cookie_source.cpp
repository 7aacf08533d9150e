/*
 * Keeps the process-wide cookie source pointer, unowned; the release store publishes the source's
 * contents to threads that load it.
 */
#include "platform/net/cookie_source.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<CookieSource*> g_cookieSource{nullptr};
}

CookieSource* CurrentCookieSource() { return g_cookieSource.load(std::memory_order_acquire); }

void SetCurrentCookieSource(CookieSource* source) { g_cookieSource.store(source, std::memory_order_release); }

}  // namespace platform
