// Facts about the machine, the user and the running process that the system writes into its log headers
// and reports. Production code asks CurrentSystemInfo(); tests install a FakeSystemInfo so that these
// facts are the same on every machine.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    virtual std::u16string HostName() const = 0;
    // The first IPv4 address the host name resolves to, in dotted form; empty when there is none.
    virtual std::u16string HostAddress() const = 0;
    virtual std::u16string UserName() const = 0;
    virtual uint32_t ProcessId() const = 0;
    virtual uint32_t CurrentThreadId() const = 0;
};

// The machine this process runs on.
class LocalSystemInfo final : public SystemInfo {
public:
    std::u16string HostName() const override;
    std::u16string HostAddress() const override;
    std::u16string UserName() const override;
    uint32_t ProcessId() const override;
    uint32_t CurrentThreadId() const override;
};

// Fixed answers; set the fields before the code under test runs.
class FakeSystemInfo final : public SystemInfo {
public:
    std::u16string HostName() const override { return hostName; }
    std::u16string HostAddress() const override { return hostAddress; }
    std::u16string UserName() const override { return userName; }
    uint32_t ProcessId() const override { return processId; }
    uint32_t CurrentThreadId() const override { return threadId; }

    std::u16string hostName = u"testhost";
    std::u16string hostAddress = u"192.0.2.10";
    std::u16string userName = u"tester";
    uint32_t processId = 4242;
    uint32_t threadId = 4243;
};

SystemInfo& CurrentSystemInfo();
void SetCurrentSystemInfo(SystemInfo* info);  // nullptr restores the local machine

class ScopedSystemInfo {
public:
    explicit ScopedSystemInfo(SystemInfo& info) { SetCurrentSystemInfo(&info); }
    ~ScopedSystemInfo() { SetCurrentSystemInfo(nullptr); }
    ScopedSystemInfo(const ScopedSystemInfo&) = delete;
    ScopedSystemInfo& operator=(const ScopedSystemInfo&) = delete;
};

}  // namespace platform
