/*
 * Looks up the version resource of a file path in a table and reads the nested blocks inside it.
 * The size and copy functions fetch the raw bytes and check the outer block only; VerQueryValueW
 * then walks down from that block, one node for each path component. ReadNode bounds a node by the
 * limit it is given, which for a child is its parent's end. The table is the installed one or,
 * without one, a default that belongs to the process.
 */
#include "platform/kernel/version_info.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/base/text.h"
#include "platform/kernel/last_error.h"

namespace platform {
namespace {

std::atomic<FileVersions*> g_installedFileVersions{nullptr};

// Copies the two bytes out instead of casting the pointer, so `at` needs no alignment. The caller
// has to check the range.
uint16_t WordAt(const uint8_t* block, size_t at) {
    uint16_t value;
    std::memcpy(&value, block + at, sizeof value);
    return value;
}

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
constexpr size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One block of a version resource: wLength, wValueLength, wType, the key and its terminator, padding, the
// value, padding, the children. Offsets count from the start of the resource, which is where alignment
// is measured from.
struct VersionNode {
    size_t start = 0;
    size_t end = 0;  // start + wLength
    std::u16string key;
    size_t value = 0;
    size_t valueBytes = 0;
    bool text = false;  // wType 1: the value length counts characters
    size_t children = 0;
};

// Fills `node` from the block at `at`, which has to end by `limit`. On false the node may be
// partly filled, so its fields count only after true.
bool ReadNode(const uint8_t* block, size_t limit, size_t at, VersionNode& node) {
    constexpr size_t kHeader = 6;
    if (at + kHeader > limit) return false;
    const size_t length = WordAt(block, at);
    if (length < kHeader || at + length > limit) return false;
    node.start = at;
    node.end = at + length;
    const size_t valueLength = WordAt(block, at + 2);
    node.text = WordAt(block, at + 4) == 1;
    // FindChild reads successive siblings into the same node, so the previous key has to go first.
    node.key.clear();
    size_t cursor = at + kHeader;
    while (true) {
        if (cursor + 2 > node.end) return false;
        const char16_t c = static_cast<char16_t>(WordAt(block, cursor));
        cursor += 2;
        if (c == u'\0') break;
        node.key.push_back(c);
    }
    node.value = Align4(cursor);
    // The text "6.0" has a value length of 4 with its terminator, which makes 8 bytes here; a
    // binary value's length is in bytes already.
    node.valueBytes = node.text ? valueLength * 2 : valueLength;
    // A node without a value may end right after its key, before the padding: with its end at 38,
    // the aligned value offset is 40. Moving the value to the end keeps it in range, and the
    // children offset then lies at or past the end, so none are visited.
    if (node.value + node.valueBytes > node.end) {
        if (node.valueBytes != 0) return false;
        node.value = node.end;
    }
    node.children = Align4(node.value + node.valueBytes);
    return true;
}

bool FindChild(const uint8_t* block, const VersionNode& parent, std::u16string_view key, VersionNode& child) {
    size_t at = parent.children;
    while (at < parent.end) {
        // A malformed sibling ends the search, because its length is what locates the next one.
        // The minimum length of 6 that ReadNode demands keeps the loop moving forward.
        if (!ReadNode(block, parent.end, at, child)) return false;
        if (EqualsNoCase(child.key, key)) return true;
        at = Align4(child.end);
    }
    return false;
}

// The resource of `path` when its outer block lies within it.
bool WellFormedResource(std::u16string_view path, std::vector<uint8_t>& resource) {
    if (!ReadVersionResource(path, resource)) return false;
    VersionNode root;
    if (!ReadNode(resource.data(), resource.size(), 0, root)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

}  // namespace

bool FileVersions::PathLess::operator()(std::u16string_view a, std::u16string_view b) const {
    return CompareNoCase(a, b) < 0;
}

void FileVersions::Set(std::u16string_view path, std::vector<uint8_t> resource) {
    std::lock_guard lock(mutex_);
    // When an entry exists whose path differs only in case, its bytes are replaced and the key
    // keeps its first spelling.
    resources_.insert_or_assign(std::u16string(path), std::move(resource));
}

void FileVersions::Remove(std::u16string_view path) {
    std::lock_guard lock(mutex_);
    if (auto it = resources_.find(path); it != resources_.end()) resources_.erase(it);
}

std::optional<std::vector<uint8_t>> FileVersions::Find(std::u16string_view path) const {
    std::lock_guard lock(mutex_);
    const auto it = resources_.find(path);
    if (it == resources_.end()) return std::nullopt;
    // A copy made under the lock, so a later Set or Remove cannot change what the caller holds.
    return it->second;
}

FileVersions& CurrentFileVersions() {
    // The installed table is not owned here and has to outlive its installation.
    if (FileVersions* installed = g_installedFileVersions.load()) return *installed;
    static FileVersions process;
    return process;
}

void SetCurrentFileVersions(FileVersions* versions) { g_installedFileVersions.store(versions); }

bool ReadVersionResource(std::u16string_view path, std::vector<uint8_t>& resource) {
    std::optional<std::vector<uint8_t>> found = CurrentFileVersions().Find(path);
    if (!found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    resource = std::move(*found);
    return true;
}

}  // namespace platform

DWORD GetFileVersionInfoSizeW(std::u16string_view path, DWORD* handle) {
    if (handle) *handle = 0;
    std::vector<uint8_t> resource;
    if (!platform::WellFormedResource(path, resource)) return 0;
    return static_cast<DWORD>(resource.size());
}

bool GetFileVersionInfoW(std::u16string_view path, DWORD /*handle*/, DWORD size, void* data) {
    if (!data) {
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<uint8_t> resource;
    if (!platform::WellFormedResource(path, resource)) return false;
    // A buffer that is too small gets nothing at all: in a cut resource the stated lengths would
    // reach past the end of the data.
    if (size < resource.size()) {
        platform::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(data, resource.data(), resource.size());
    return true;
}

bool VerQueryValueW(const void* block, std::u16string_view subBlock, void** buffer, UINT* length) {
    if (!block || !buffer || !length) return false;
    const auto* bytes = static_cast<const uint8_t*>(block);
    // The outer block states its own length; the data given out by GetFileVersionInfoW holds all of it.
    platform::VersionNode node;
    if (!platform::ReadNode(bytes, platform::WordAt(bytes, 0), 0, node)) return false;
    size_t at = 0;
    while (at < subBlock.size()) {
        // Backslashes only separate, so a leading or doubled one is skipped and "\" alone stays on
        // the outer block.
        if (subBlock[at] == u'\\') {
            ++at;
            continue;
        }
        const size_t end = std::min(subBlock.find(u'\\', at), subBlock.size());
        platform::VersionNode child;
        if (!platform::FindChild(bytes, node, subBlock.substr(at, end - at), child)) return false;
        node = std::move(child);
        at = end;
    }
    // A node that merely groups others, such as a string table, has no value and is reported as
    // not found.
    if (node.valueBytes == 0) return false;
    *buffer = const_cast<uint8_t*>(bytes + node.value);
    *length = static_cast<UINT>(node.text ? node.valueBytes / 2 : node.valueBytes);
    return true;
}
