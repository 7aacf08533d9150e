/*
 * Reads and writes environment variables in one of two stores: the process's own, reached as UTF-8
 * through the C library, or a map in memory guarded by a mutex. An atomic pointer selects the
 * store, and null in it stands for the process.
 */
#include "platform/base/environment.h"

#include <atomic>
#include <cstdlib>

#include "platform/base/text.h"

namespace platform {
namespace {
std::atomic<Environment*> g_currentEnvironment{nullptr};
}

std::optional<std::u16string> ProcessEnvironment::Get(std::u16string_view name) const {
    const char* value = std::getenv(ToUtf8(name).c_str());
    // A variable set to nothing gives an empty string; only an unset one gives nullopt.
    if (value == nullptr) return std::nullopt;
    return FromUtf8(value);
}

void ProcessEnvironment::Set(std::u16string_view name, std::u16string_view value) {
    ::setenv(ToUtf8(name).c_str(), ToUtf8(value).c_str(), 1);
}

void ProcessEnvironment::Unset(std::u16string_view name) { ::unsetenv(ToUtf8(name).c_str()); }

std::optional<std::u16string> FakeEnvironment::Get(std::u16string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void FakeEnvironment::Set(std::u16string_view name, std::u16string_view value) {
    std::lock_guard lock(mutex_);
    values_[std::u16string(name)] = std::u16string(value);
}

void FakeEnvironment::Unset(std::u16string_view name) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(name);
    if (it != values_.end()) values_.erase(it);
}

Environment& CurrentEnvironment() {
    static ProcessEnvironment process;
    Environment* environment = g_currentEnvironment.load(std::memory_order_acquire);
    return environment ? *environment : process;
}

// Takes no ownership: the object must stay alive until another one, or null, replaces it.
void SetCurrentEnvironment(Environment* environment) {
    g_currentEnvironment.store(environment, std::memory_order_release);
}

}  // namespace platform
