// Builds the version resource (VS_VERSIONINFO) of a module byte for byte: the fixed block, string tables by
// language and code page, and the translation list. The headless browser gives its own modules theirs with
// it, and tests give a file the version information they need.
//
//     VersionResourceWriter blob;
//     blob.SetFileVersion(6, 0, 2800, 1106);
//     blob.AddStrings(u"040904B0", {{u"ProductVersion", u"6.00.2800.1106"}});
//     blob.AddTranslation(0x0409, 0x04B0);
//     versions.Set(u"/usr/lib/shdocvw.dll", blob.Build());
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class VersionResourceWriter {
public:
    void SetFileVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    void SetProductVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    // A string table named by language and code page in hexadecimal ("040904B0").
    void AddStrings(std::u16string table, std::vector<std::pair<std::u16string, std::u16string>> strings);
    void AddTranslation(uint16_t language, uint16_t codePage);
    // Leaves out the fixed block (its value length is then 0).
    void OmitFixedInfo() { fixed_ = false; }

    std::vector<uint8_t> Build() const;

private:
    uint32_t fileMS_ = 0;
    uint32_t fileLS_ = 0;
    uint32_t productMS_ = 0;
    uint32_t productLS_ = 0;
    bool fixed_ = true;
    std::vector<std::pair<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>> tables_;
    std::vector<uint32_t> translations_;
};

}  // namespace platform
