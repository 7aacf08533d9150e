/*
 * Keeps one process-wide pointer to the installed back end, with a headless one built on first
 * need while that pointer is null, and supplies the cancelling answers a back end inherits.
 */
#include "platform/ui/backend.h"

#include <atomic>

#include "platform/ui/headless.h"

namespace platform {
namespace {

std::atomic<WindowSystemBackend*> g_backend{nullptr};

WindowSystemBackend& DefaultBackend() {
    static HeadlessBackend* backend = new HeadlessBackend;  // outlives every thread that may still use it
    return *backend;
}

}  // namespace

WindowSystemBackend& CurrentBackend() {
    WindowSystemBackend* backend = g_backend.load(std::memory_order_acquire);
    return backend ? *backend : DefaultBackend();
}

std::optional<std::u16string> WindowSystemBackend::AnswerSaveFile(const SaveFileRequest&) {
    return std::nullopt;
}

std::optional<std::u16string> WindowSystemBackend::AnswerOpenFile(const OpenFileRequest&) {
    return std::nullopt;
}

bool WindowSystemBackend::AwaitDragInput() { return false; }

// The release store pairs with the acquire load in CurrentBackend, so a thread that sees the
// pointer also sees what was written to the object before this call. Ownership stays with the
// caller.
void SetBackend(WindowSystemBackend* backend) { g_backend.store(backend, std::memory_order_release); }

}  // namespace platform
