/*
 * Serialises version numbers, string tables and translations into the nested, length-prefixed
 * blocks that version_info.cpp reads. The setters only collect data; Build writes it in one pass,
 * opening a block with Begin, adding its value and children, and closing it with End. Build leaves
 * the collected data as it was, so it can be called again.
 */
#include "platform/kernel/version_writer.h"

#include <cstring>

#include "platform/kernel/version_info.h"

namespace platform {
namespace {

// Writes blocks into one byte buffer; every block starts on a four-byte boundary of the buffer.
class BlockWriter {
public:
    // Returns the block's offset for End. An offset stays good while the buffer grows and moves,
    // which a pointer would not. The padding before the block counts towards its parent's length,
    // not the previous sibling's.
    size_t Begin(std::u16string_view key, uint16_t valueLength, uint16_t type) {
        Pad();
        const size_t start = bytes_.size();
        Word(0);  // wLength, patched by End
        Word(valueLength);
        Word(type);
        for (char16_t c : key)
            Word(c);
        Word(0);
        Pad();
        return start;
    }
    // Has to follow the last child, since a block's length spans its children.
    void End(size_t start) {
        const auto length = static_cast<uint16_t>(bytes_.size() - start);
        std::memcpy(bytes_.data() + start, &length, sizeof length);
    }
    void Raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void Word(uint16_t value) { Raw(&value, sizeof value); }
    void Pad() {
        while (bytes_.size() % 4 != 0)
            bytes_.push_back(0);
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

void VersionResourceWriter::SetFileVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    // Version 6.0.2800.1106 gives 0x00060000 here and 0x0AF00452 in the low half.
    fileMS_ = (uint32_t{a} << 16) | b;
    fileLS_ = (uint32_t{c} << 16) | d;
}

void VersionResourceWriter::SetProductVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    productMS_ = (uint32_t{a} << 16) | b;
    productLS_ = (uint32_t{c} << 16) | d;
}

void VersionResourceWriter::AddStrings(std::u16string table,
                                       std::vector<std::pair<std::u16string, std::u16string>> strings) {
    tables_.emplace_back(std::move(table), std::move(strings));
}

void VersionResourceWriter::AddTranslation(uint16_t language, uint16_t codePage) {
    // The language sits in the low word so that it comes first in little-endian memory: 0x0409 and
    // 0x04B0 become the bytes 09 04 B0 04.
    translations_.push_back((uint32_t{codePage} << 16) | language);
}

std::vector<uint8_t> VersionResourceWriter::Build() const {
    BlockWriter w;
    VS_FIXEDFILEINFO info;
    info.dwSignature = VS_FFI_SIGNATURE;
    info.dwStrucVersion = VS_FFI_STRUCVERSION;
    info.dwFileVersionMS = fileMS_;
    info.dwFileVersionLS = fileLS_;
    info.dwProductVersionMS = productMS_;
    info.dwProductVersionLS = productLS_;
    const size_t root = w.Begin(u"VS_VERSION_INFO", fixed_ ? sizeof info : 0, 0);
    if (fixed_) w.Raw(&info, sizeof info);
    if (!tables_.empty()) {
        const size_t fileInfo = w.Begin(u"StringFileInfo", 0, 1);
        for (const auto& [name, strings] : tables_) {
            const size_t table = w.Begin(name, 0, 1);
            for (const auto& [key, value] : strings) {
                // The length counts characters with the terminator: 15 for "6.00.2800.1106", which
                // ReadNode doubles to 30 bytes.
                const size_t string = w.Begin(key, static_cast<uint16_t>(value.size() + 1), 1);
                for (char16_t c : value)
                    w.Word(c);
                w.Word(0);
                w.End(string);
            }
            w.End(table);
        }
        w.End(fileInfo);
    }
    if (!translations_.empty()) {
        const size_t varInfo = w.Begin(u"VarFileInfo", 0, 1);
        // Type 0 marks a binary value, so this length is in bytes, four for each pair.
        const size_t var = w.Begin(u"Translation", static_cast<uint16_t>(translations_.size() * 4), 0);
        w.Raw(translations_.data(), translations_.size() * 4);
        w.End(var);
        w.End(varInfo);
    }
    w.End(root);
    return w.Take();
}

}  // namespace platform
