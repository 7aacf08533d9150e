/*
 * Checks the text form of a registry tree in both directions. FormatRegistryText turns a
 * RegistryKey tree into sections and value lines, and ParseRegistryText builds a tree from such
 * text. The first two tests compare the text exactly and then require the parsed tree to equal the
 * original. The last one feeds the parser hand-written text, first loosely laid out and then
 * faulty, and expects an error that names the line.
 */
#include "platform/registry/registry_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry_types.h"

namespace platform {
namespace {

// Gives the bytes of a string value, low byte of each unit first: ab becomes 61 00 62 00, then 00
// 00 unless terminator is false.
std::vector<uint8_t> Units(std::u16string_view text, bool terminator = true) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminator) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

TEST(RegistryText, WritesEachValueInItsReadableFormAndReadsItBackByteForByte) {
    struct Case {
        std::u16string name;
        DWORD type;
        std::vector<uint8_t> data;
        std::string line;
    };
    // Type and data together decide the form. The dword bytes 2a 00 00 80 are little-endian and
    // read 8000002a. The list literal needs its explicit length of 8 because it has zeros inside;
    // Units adds the zero that closes the list. A list of four zero bytes does not fit that form
    // and stays in hex. The lone surrogate D800 has no UTF-8 form and is escaped, while the pair
    // for 1F600 becomes four plain bytes.
    const std::vector<Case> cases = {
        {u"", REG_SZ, Units(u"Karvel Client"), "@=\"Karvel Client\""},
        {u"Path", REG_EXPAND_SZ, Units(u"%TEMP%\\Karvel"), "\"Path\"=expand:\"%TEMP%\\\\Karvel\""},
        {u"List", REG_MULTI_SZ, Units(std::u16string(u"one\0two\0", 8)), "\"List\"=multi:\"one\",\"two\""},
        {u"Empty list", REG_MULTI_SZ, {0, 0}, "\"Empty list\"=multi:"},
        {u"8.1.0", REG_DWORD, {0x2a, 0, 0, 0x80}, "\"8.1.0\"=dword:8000002a"},
        {u"Blob", REG_BINARY, {0x01, 0xff}, "\"Blob\"=hex:01,ff"},
        {u"Nothing", REG_BINARY, {}, "\"Nothing\"=hex:"},
        {u"quote \" and \\", REG_SZ, Units(u"line\nfeed\ttab\r\x01"),
         "\"quote \\\" and \\\\\"=\"line\\nfeed\\ttab\\r\\u0001\""},
        {u"Unicode", REG_SZ, Units(u"d\u00e9j\u00e0 \U0001F600 \xD800"),
         "\"Unicode\"=\"d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80 \\ud800\""},
        // Bytes that do not fit their type's readable form keep them in hex.
        {u"No terminator", REG_SZ, Units(u"ab", false), "\"No terminator\"=hex(1):61,00,62,00"},
        {u"Inner zero", REG_SZ, Units(std::u16string(u"a\0b", 3)),
         "\"Inner zero\"=hex(1):61,00,00,00,62,00,00,00"},
        {u"Short dword", REG_DWORD, {1, 2, 3}, "\"Short dword\"=hex(4):01,02,03"},
        {u"Odd list", REG_MULTI_SZ, {0, 0, 0, 0}, "\"Odd list\"=hex(7):00,00,00,00"},
        {u"Other", 0x1b, {7}, "\"Other\"=hex(1b):07"},
    };
    RegistryKey root;
    RegistryKey& key = root.AddSubkey(u"Values");
    for (const Case& c : cases)
        key.SetValue(c.name, c.type, c.data);
    std::string expected = "; HKEY_CURRENT_USER\n\n[HKEY_CURRENT_USER\\Values]\n";
    for (const Case& c : cases)
        expected += c.line + "\n";

    const std::string text = FormatRegistryText(u"HKEY_CURRENT_USER", root);
    EXPECT_EQ(text, expected);
    RegistryKey read;
    std::string error;
    ASSERT_TRUE(ParseRegistryText(text, u"HKEY_CURRENT_USER", read, &error)) << error;
    EXPECT_EQ(read, root);
}

TEST(RegistryText, KeepsEmptyKeysAndTheRootsOwnValues) {
    RegistryKey root;
    // The root gets a section here because it has a value; in the test above it had none and was
    // left out.
    root.SetValue(u"", REG_SZ, Units(u"root"));
    root.AddSubkey(u"CLSID").AddSubkey(u"{90A9}").AddSubkey(u"Programmable");
    // Added after CLSID but written before it, so the text does not follow the order of insertion.
    root.AddSubkey(u"AppID");
    const std::string text = FormatRegistryText(u"HKEY_CLASSES_ROOT", root);
    EXPECT_EQ(text,
              "; HKEY_CLASSES_ROOT\n\n[HKEY_CLASSES_ROOT]\n@=\"root\"\n\n[HKEY_CLASSES_ROOT\\AppID]\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID]\n\n[HKEY_CLASSES_ROOT\\CLSID\\{90A9}]\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{90A9}\\Programmable]\n");
    RegistryKey read;
    // The root's name is matched without regard to case, and the error pointer may be null.
    ASSERT_TRUE(ParseRegistryText(text, u"hkey_classes_root", read, nullptr));
    EXPECT_EQ(read, root);
}

TEST(RegistryText, ReadsHandEditedTextAndNamesTheLineOfAMistake) {
    RegistryKey read;
    std::string error;
    EXPECT_TRUE(ParseRegistryText("  ; a comment\r\n\r\n [HKEY_CURRENT_USER\\A\\B]  \r\n @=\"x\"\t\n",
                                  u"HKEY_CURRENT_USER", read, &error))
        << error;
    // The section names only the deepest key, yet its parent A is created on the way, and both are
    // found under another case.
    ASSERT_NE(read.FindSubkey(u"a"), nullptr);
    EXPECT_NE(read.FindSubkey(u"a")->FindSubkey(u"b"), nullptr);

    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"@=\"x\"", "line 1: a value before the first section"},
        {"\n[HKEY_LOCAL_MACHINE\\A]", "line 2: the section is not under HKEY_CURRENT_USER"},
        {"[HKEY_CURRENT_USER\\A", "line 1: a section line must end with ']'"},
        {"[HKEY_CURRENT_USER\\A\\\\B]",
         "line 1: a key name must have 1 to 255 characters and no control characters"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=\"unterminated", "line 2: missing closing quote"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=\"\\q\"", "line 2: unknown escape '\\q'"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=\"\\u12\"", "line 2: \\u needs four hexadecimal digits"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123", "line 2: a dword needs eight hexadecimal digits"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=hex:1,2",
         "line 2: expected bytes as two hexadecimal digits separated by commas"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=hex(zz):00",
         "line 2: expected hex(type): with the type in hexadecimal"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=multi:\"\"",
         "line 2: a multi-string item must not be empty or hold \\u0000"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=number:1",
         "line 2: unknown value form (expected \"text\", expand:, multi:, dword:, hex: or hex(type):)"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\" trailing", "line 2: unexpected text after the value"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\"X\"=\"2\"", "line 3: the value is set twice"},
        {"[HKEY_CURRENT_USER\\A]\nx=\"1\"", "line 2: expected '\"'"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(ParseRegistryText(c.text, u"HKEY_CURRENT_USER", read, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A failed parse leaves the tree empty, although read held keys from the successful parse
        // above and many cases begin with a valid section.
        EXPECT_TRUE(read.IsEmpty());
    }
}

}  // namespace
}  // namespace platform
