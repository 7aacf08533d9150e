/*
 * Answers questions about the host, user and process through system calls; host and user lookups
 * that fail give empty text. CurrentSystemInfo chooses on each call between the installed object
 * and a local default. The installed object is held by a plain pointer, so it must outlive its
 * use.
 */
#include "platform/kernel/system_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

#include "platform/base/text.h"

namespace platform {
namespace {

std::atomic<SystemInfo*> g_currentSystemInfo{nullptr};

std::string NarrowHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The zeroed last byte is kept out of the call, so even a cut name ends properly.
    if (::gethostname(name, sizeof(name) - 1) != 0) return {};
    return name;
}

}  // namespace

std::u16string LocalSystemInfo::HostName() const { return FromUtf8(NarrowHostName()); }

std::u16string LocalSystemInfo::HostAddress() const {
    const std::string name = NarrowHostName();
    if (name.empty()) return {};
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) == nullptr) return {};
    return FromUtf8(text);
}

std::u16string LocalSystemInfo::UserName() const {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    // The name lies in the local buffer, so it is converted before that goes away.
    return FromUtf8(found->pw_name);
}

uint32_t LocalSystemInfo::ProcessId() const { return static_cast<uint32_t>(::getpid()); }

uint32_t LocalSystemInfo::CurrentThreadId() const { return static_cast<uint32_t>(::gettid()); }

SystemInfo& CurrentSystemInfo() {
    static LocalSystemInfo local;
    // Pairs with the release store in SetCurrentSystemInfo: fields set before installing are
    // visible here.
    SystemInfo* info = g_currentSystemInfo.load(std::memory_order_acquire);
    return info ? *info : local;
}

void SetCurrentSystemInfo(SystemInfo* info) { g_currentSystemInfo.store(info, std::memory_order_release); }

}  // namespace platform
