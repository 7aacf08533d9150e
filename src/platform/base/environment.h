// Environment variables as the system reads them. Production code asks CurrentEnvironment(); tests
// install a FakeEnvironment so that they can set variables without touching the process.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::u16string> Get(std::u16string_view name) const = 0;
    virtual void Set(std::u16string_view name, std::u16string_view value) = 0;
    virtual void Unset(std::u16string_view name) = 0;
};

// The process's own environment (UTF-8 at the edge).
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::u16string> Get(std::u16string_view name) const override;
    void Set(std::u16string_view name, std::u16string_view value) override;
    void Unset(std::u16string_view name) override;
};

class FakeEnvironment final : public Environment {
public:
    FakeEnvironment() = default;
    FakeEnvironment(std::initializer_list<std::pair<const std::u16string, std::u16string>> values)
        : values_(values) {}
    std::optional<std::u16string> Get(std::u16string_view name) const override;
    void Set(std::u16string_view name, std::u16string_view value) override;
    void Unset(std::u16string_view name) override;

private:
    mutable std::mutex mutex_;
    std::map<std::u16string, std::u16string, std::less<>> values_;
};

Environment& CurrentEnvironment();
void SetCurrentEnvironment(Environment* environment);  // nullptr restores the process environment

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(Environment& environment) { SetCurrentEnvironment(&environment); }
    ~ScopedEnvironment() { SetCurrentEnvironment(nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
};

}  // namespace platform
