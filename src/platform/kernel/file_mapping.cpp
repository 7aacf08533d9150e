#include "platform/kernel/file_mapping.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <typeindex>

#include "platform/base/text.h"
#include "platform/kernel/file_descriptor.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/object_names.h"

namespace platform {

namespace {

// What a shared section holds ahead of its content: who made it and how large its content is. The magic
// is written last, so that an opener never takes a section whose maker has not finished it.
struct SectionHeader {
    std::atomic<uint32_t> magic;
    uint32_t reserved;
    uint64_t size;
    int64_t creator;  // process id
};
constexpr uint32_t kSectionMagic = 0x4B584D31;  // "KXM1"
constexpr size_t kHeaderSize = 64;              // keeps the content aligned
static_assert(sizeof(SectionHeader) <= kHeaderSize);

std::mutex g_scopeMutex;
std::string g_scope;

// A character of a shared memory object's name as it is, or escaped.
void AppendNameCharacters(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('_');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
}

std::string SharedName(std::u16string_view name) {
    std::string shared = "/karvel-" + std::to_string(::geteuid()) + "-";
    {
        std::lock_guard guard(g_scopeMutex);
        // Without a scope of its own the process takes the one its environment gives, so that test
        // programs run side by side (which start clients and engines of their own) stay apart.
        const char* fromEnvironment = std::getenv("KARVEL_SECTION_SCOPE");
        const std::string_view scope = !g_scope.empty()  ? std::string_view(g_scope)
                                       : fromEnvironment ? fromEnvironment
                                                         : "";
        if (!scope.empty()) {
            AppendNameCharacters(shared, scope);
            shared += "-";
        }
    }
    AppendNameCharacters(shared, ToUtf8(name));
    return shared;
}

struct Outcome {
    std::shared_ptr<FileMapping> section;
    DWORD error = ERROR_SUCCESS;
};

// The user's own object, closed to everyone else.
bool IsOwnPrivateObject(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool IsAlive(int64_t pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Maps the finished section behind an open object; a section whose maker has gone without removing it is
// removed here. `absent` is the error for a section that is not there (yet).
Outcome MapExisting(const std::string& shared, int fd, DWORD absent) {
    if (!IsOwnPrivateObject(fd)) return {nullptr, ERROR_ACCESS_DENIED};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < kHeaderSize) return {nullptr, absent};
    const auto mappedSize = static_cast<size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    const auto* header = static_cast<const SectionHeader*>(mapped);
    const bool finished = header->magic.load(std::memory_order_acquire) == kSectionMagic &&
                          header->size <= mappedSize - kHeaderSize;
    if (!finished || !IsAlive(header->creator)) {
        if (finished)
            ::shm_unlink(shared.c_str());  // left behind by a process that ended without removing it
        ::munmap(mapped, mappedSize);
        return {nullptr, absent};
    }
    return {
        std::make_shared<FileMapping>(FileMapping::Key{}, shared, mapped, mappedSize, header->size, false),
        ERROR_ALREADY_EXISTS};
}

Outcome OpenShared(std::u16string_view name) {
    const std::string shared = SharedName(name);
    const FileDescriptor fd(::shm_open(shared.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
    if (fd.get() < 0) return {nullptr, errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND};
    Outcome opened = MapExisting(shared, fd.get(), ERROR_FILE_NOT_FOUND);
    if (opened.section) opened.error = ERROR_SUCCESS;
    return opened;
}

Outcome CreateShared(std::u16string_view name, size_t size) {
    const std::string shared = SharedName(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FileDescriptor fd(
            ::shm_open(shared.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) {
            if (errno != EEXIST)
                return {nullptr, errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER};
            // The first maker wins; one that is still making it leaves nothing to open yet.
            const FileDescriptor existing(::shm_open(shared.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
            if (existing.get() < 0) continue;  // removed meanwhile: try again
            Outcome opened = MapExisting(shared, existing.get(), ERROR_ALREADY_EXISTS);
            if (opened.section || opened.error != ERROR_ALREADY_EXISTS || attempt > 0) return opened;
            // A stale section was removed: make a new one.
            continue;
        }
        const size_t mappedSize = kHeaderSize + size;
        void* mapped = MAP_FAILED;
        if (::fchmod(fd.get(), 0600) == 0 && ::ftruncate(fd.get(), static_cast<off_t>(mappedSize)) == 0)
            mapped = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (mapped == MAP_FAILED) {
            ::shm_unlink(shared.c_str());
            return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
        }
        auto* header = new (mapped) SectionHeader{};
        header->size = size;
        header->creator = ::getpid();
        header->magic.store(kSectionMagic, std::memory_order_release);
        return {std::make_shared<FileMapping>(FileMapping::Key{}, shared, mapped, mappedSize, size, true),
                ERROR_SUCCESS};
    }
    return {nullptr, ERROR_ALREADY_EXISTS};
}

// Looks the name up in the process first, then among the user's shared sections.
std::shared_ptr<FileMapping> Find(std::u16string_view name, size_t createSize) {
    Outcome outcome;
    auto make = [&]() -> std::shared_ptr<void> {
        outcome = createSize > 0 ? CreateShared(name, createSize) : OpenShared(name);
        return outcome.section;
    };
    detail::NamedObject found = detail::FindOrCreateNamed(name, typeid(FileMapping), make);
    if (found.lookup != detail::NameLookup::Created) {
        detail::SetLastErrorFor(found.lookup);
        return std::static_pointer_cast<FileMapping>(found.object);
    }
    SetLastError(outcome.error);
    return outcome.section;
}

}  // namespace

FileMapping::FileMapping(Key, size_t size) : privateBytes_(size), view_(privateBytes_) {}

FileMapping::FileMapping(Key, std::string sharedName, void* mapped, size_t mappedSize, size_t contentSize,
                         bool created)
    : sharedName_(std::move(sharedName)),
      mapped_(mapped),
      mappedSize_(mappedSize),
      created_(created),
      view_(static_cast<std::byte*>(mapped) + kHeaderSize, contentSize) {}

FileMapping::~FileMapping() {
    if (!mapped_) return;
    ::munmap(mapped_, mappedSize_);
    if (created_) ::shm_unlink(sharedName_.c_str());
}

std::shared_ptr<FileMapping> FileMapping::Create(std::u16string_view name, size_t size) {
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name.empty()) {
        SetLastError(ERROR_SUCCESS);
        return std::make_shared<FileMapping>(Key{}, size);
    }
    return Find(name, size);
}

std::shared_ptr<FileMapping> FileMapping::Open(std::u16string_view name) {
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return Find(name, 0);
}

void SetSharedSectionScope(std::u16string_view scope) {
    std::lock_guard guard(g_scopeMutex);
    g_scope = ToUtf8(scope);
}

}  // namespace platform
