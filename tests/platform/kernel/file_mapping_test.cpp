#include "platform/kernel/file_mapping.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/last_error.h"

namespace platform {
namespace {

TEST(FileMapping, CreateThenOpenShareOneZeroFilledSection) {
    const std::u16string name = u"KarvelFileMappingIE8";
    EXPECT_EQ(nullptr, FileMapping::Open(name));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    auto writer = FileMapping::Create(name, 6);
    ASSERT_NE(nullptr, writer);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    for (std::byte b : writer->View())
        EXPECT_EQ(std::byte{0}, b);
    std::memcpy(writer->View().data(), u"hi", 6);

    auto second = FileMapping::Create(name, 100);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ(writer, second);
    EXPECT_EQ(6u, second->Size()) << "the section keeps the size it was created with";

    auto reader = FileMapping::Open(name);
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(u"hi", std::u16string(reinterpret_cast<const char16_t*>(reader->View().data())));

    writer.reset();
    second.reset();
    reader.reset();
    EXPECT_EQ(nullptr, FileMapping::Open(name));
}

TEST(FileMapping, AnEmptySectionIsRefused) {
    EXPECT_EQ(nullptr, FileMapping::Create(u"Empty", 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

}  // namespace
}  // namespace platform
