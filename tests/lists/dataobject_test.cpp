/*
 * Checks the data object that hands list records to the clipboard and to drop targets. Bookmarks
 * go in through OnDropBookmarks as one encoded text and come out of GetData as plain text, file
 * descriptors or internet shortcut files, with the index in FORMATETC choosing the record. The
 * fixture supplies a fake clock, an in-memory registry and a fixed ANSI code page, because write
 * times, icon lines and single-byte text depend on them. Sizes are compared exactly, terminators
 * included.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "lists/karveldataobject.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/ole/drag_drop.h"
#include "platform/ole/internet_shortcut.h"
#include "platform/ole/shell_formats.h"
#include "platform/registry/registry.h"

namespace {

using platform::ComPtr;

// The whole shortcut file for the first record when no icon folder is registered. Its length is
// also the file size that the descriptor has to announce.
constexpr char kShortcut1[] = "[InternetShortcut]\r\nURL=http://crm/start.html?ZORRowId0=1-ABC\r\n";

// The defaults describe the formats as the object enumerates them: index -1, content aspect,
// global memory. The enumeration test compares against them field by field.
FORMATETC Format(uint32_t format, int32_t index = -1, DWORD aspect = DVASPECT_CONTENT) {
    return FORMATETC{static_cast<CLIPFORMAT>(format), aspect, index, TYMED_HGLOBAL};
}

// Registering a name again returns the id it already has, so this yields the same id that the
// object uses.
uint32_t Registered(std::u16string_view name) { return platform::RegisterClipboardFormat(name); }

// Builds the input for OnDropBookmarks in two layers: the bookmarks are encoded into one string,
// which becomes a property of a set that is encoded in turn.
std::u16string BookmarkText(const std::vector<std::u16string>& bookmarks, std::u16string_view title) {
    CKXAtlStringArray array;
    for (const std::u16string& bookmark : bookmarks)
        array.Add(bookmark);
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(array, encoded);
    CKXAxPropertySet set;
    set.SetProperty(u"Bookmarks", encoded);
    set.SetProperty(u"AppletTitle", title);
    std::u16string text;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(set.EncodeAsString(text, false));
    return text;
}

class DataObjectTest : public ::testing::Test {
protected:
    DataObjectTest() {
        platform::RegisterInternetShortcutClass();
        platform::SetACP(1252);
        EXPECT_EQ(platform::CreateComObject(&object_), S_OK);
    }
    ~DataObjectTest() override { platform::SetACP(previousCodePage_); }

    // A further Drop on the same object replaces the records of the one before.
    void Drop(const std::vector<std::u16string>& bookmarks, std::u16string_view title = u"Accounts") {
        ASSERT_EQ(object_->OnDropBookmarks(BookmarkText(bookmarks, title)), S_OK);
    }
    // GetData's answer and the bytes it handed over.
    HRESULT Get(FORMATETC format, std::string& bytes) {
        // Owns what GetData hands over and releases it on return, so the bytes have to be copied
        // out before then.
        platform::ScopedStgMedium medium;
        const HRESULT hr = object_->GetData(&format, medium.Receive());
        // Cleared first, so that a refused format does not leave the bytes of an earlier call
        // behind.
        bytes.clear();
        if (hr == S_OK) {
            EXPECT_EQ(medium.get().tymed, TYMED_HGLOBAL);
            platform::ScopedGlobalLock<char> data(medium.get().hGlobal);
            EXPECT_NE(data.data(), nullptr) << "S_OK with no data";
            if (data.data()) bytes.assign(data.data(), data.bytes());
        }
        return hr;
    }
    std::string Get(FORMATETC format) {
        std::string bytes;
        EXPECT_EQ(Get(format, bytes), S_OK);
        return bytes;
    }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::Registry registry_;
    platform::ScopedRegistry scopedRegistry_{registry_};
    // Initialized before the constructor body runs, so it still holds the code page that was set
    // before the test.
    uint32_t previousCodePage_ = platform::GetACP();
    // Declared last and therefore released first, while the fake clock and registry are still
    // installed.
    ComPtr<CKXKarvelDataObj> object_;
};

TEST_F(DataObjectTest, TextFormatsListTheBookmarksOneALine) {
    Drop({u"http://crm/a?x=\u00e9", u"http://crm/b"});
    // The length is given because the text contains its terminator: 16 + 2 bytes for the first
    // line, 12 + 2 for the second and 1 for the zero make 33.
    EXPECT_EQ(Get(Format(CF_TEXT)), std::string("http://crm/a?x=\xe9\r\nhttp://crm/b\r\n\0", 33));
    const std::u16string wide = u"http://crm/a?x=\u00e9\r\nhttp://crm/b\r\n";
    EXPECT_EQ(Get(Format(CF_UNICODETEXT)),
              std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2));
    EXPECT_EQ(Get(Format(CF_TEXT, 1)).size(), 33u);  // a record that is there

    ASSERT_EQ(object_->SetKarvelFormat(u"Account List Applet::1-ABC"), S_OK);
    const std::u16string karvel = u"Account List Applet::1-ABC";
    EXPECT_EQ(Get(Format(Registered(u"CF_KARVEL"))),
              std::string(reinterpret_cast<const char*>(karvel.c_str()), karvel.size() * 2 + 2));
    // The number 1, DROPEFFECT_COPY, as four bytes with the lowest first, followed by one more
    // zero byte.
    EXPECT_EQ(Get(Format(Registered(u"Preferred DropEffect"))), std::string("\1\0\0\0\0", 5));
}

TEST_F(DataObjectTest, ARecordThatIsNotThereGivesNoData) {
    Drop({u"http://crm/a"});
    std::string bytes;
    // The registered formats hold no data of their own: never S_OK with nothing in it.
    EXPECT_EQ(Get(Format(CF_TEXT, 1), bytes), DV_E_FORMATETC);
    // Indexes count from 0, so with one record everything from 1 upwards is refused.
    EXPECT_EQ(Get(Format(CF_UNICODETEXT, 3), bytes), DV_E_FORMATETC);
    EXPECT_EQ(Get(Format(Registered(u"FileContents"), 1), bytes), DV_E_FORMATETC);
    EXPECT_EQ(Get(Format(Registered(u"Some Other Format")), bytes), DV_E_FORMATETC);

    // Without records there is no first shortcut file for -1 to mean, but the text formats still
    // answer with an empty, terminated string.
    Drop({});
    EXPECT_EQ(Get(Format(Registered(u"FileContents"), -1), bytes), DV_E_FORMATETC);
    EXPECT_EQ(Get(Format(CF_TEXT)), std::string(1, '\0'));
}

TEST_F(DataObjectTest, QueriesAnswerForTheOfferedFormatsOnly) {
    const struct {
        FORMATETC format;
        HRESULT expected;
    } cases[] = {
        {Format(CF_TEXT), S_OK},
        {Format(Registered(u"FileGroupDescriptorW")), S_OK},
        {Format(Registered(u"FileGroupDescriptor")), DV_E_CLIPFORMAT},  // answered, not offered
        {Format(CF_TEXT, -1, DVASPECT_ICON), DV_E_DVASPECT},
        {FORMATETC{CF_TEXT, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED},
    };
    for (const auto& c : cases) {
        // QueryGetData takes a pointer to a format that is not const, so each case passes a copy.
        FORMATETC format = c.format;
        EXPECT_EQ(object_->QueryGetData(&format), c.expected) << format.cfFormat;
    }
    EXPECT_EQ(object_->QueryGetData(nullptr), E_INVALIDARG);
    Drop({u"http://crm/a"});
    // A four-byte count and one FILEDESCRIPTORA of 332 bytes.
    EXPECT_EQ(Get(Format(Registered(u"FileGroupDescriptor"))).size(), 4u + 332u);
}

TEST_F(DataObjectTest, EnumerationOffersTheSixFormatsAndNoMore) {
    platform::UniqueGlobal block(platform::GlobalAlloc(GMEM_MOVEABLE, 3));
    FORMATETC extra = Format(Registered(u"Extra Format"));
    STGMEDIUM medium{TYMED_HGLOBAL, block.get()};
    // With false as the last argument the caller keeps the block, and the test frees it itself, so
    // the object has to store a copy.
    ASSERT_EQ(object_->SetData(&extra, &medium, false), S_OK);
    std::string bytes;
    EXPECT_EQ(Get(extra, bytes), S_OK);  // the stored data, a copy of its own
    EXPECT_EQ(bytes.size(), 3u);

    ComPtr<IEnumFORMATETC> enumerator;
    ASSERT_EQ(object_->EnumFormatEtc(DATADIR_GET, enumerator.Receive()), S_OK);
    FORMATETC formats[8];
    uint32_t fetched = 0;
    // Eight are asked for and six exist, hence S_FALSE. The format stored above is not enumerated
    // although GetData serves it.
    EXPECT_EQ(enumerator->Next(8, formats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 6u);
    const uint32_t expected[] = {CF_TEXT,
                                 CF_UNICODETEXT,
                                 Registered(u"FileGroupDescriptorW"),
                                 Registered(u"FileContents"),
                                 Registered(u"CF_KARVEL"),
                                 Registered(u"Preferred DropEffect")};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(formats[i], Format(expected[i])) << i;
    EXPECT_EQ(object_->EnumFormatEtc(DATADIR_SET, enumerator.Receive()), E_NOTIMPL);
    // The format announces global memory while the medium holds a stream, and SetData refuses such
    // a pair.
    FORMATETC mismatched = Format(CF_TEXT);
    STGMEDIUM stream{TYMED_ISTREAM};
    EXPECT_EQ(object_->SetData(&mismatched, &stream, false), E_INVALIDARG);
}

// The shortcut files: one descriptor per record, named after the applet and the row, and the contents the
// descriptor announces.
TEST_F(DataObjectTest, ShortcutFilesAreNamedAfterTheRecordAndHoldItsAddress) {
    // Time stands still from here on, so the write times can be compared exactly with a later
    // CoFileTimeNow.
    clock_.SetUnixTimeMs(1'700'000'000'000);
    Drop({u"http://crm/start.html?ZORRowId0=1-ABC",
          u"http://crm/start.html?view=x",               // no row id of its own: the previous one's
          u"http://crm/start.html?ZORRowId1=9:9/\x01?",  // unsafe characters replaced
          u"http://crm/start.html?ZORRowId"},            // the marker without its two characters
         u"Accounts");
    const std::string descriptors = Get(Format(Registered(u"FileGroupDescriptorW")));
    ASSERT_EQ(descriptors.size(), 4u + 4 * 592u);
    uint32_t count = 0;
    std::memcpy(&count, descriptors.data(), 4);
    EXPECT_EQ(count, 4u);
    // The row id starts two characters after ZORRowId, past a digit and the equals sign. In the
    // third address the colon, the slash, the control character and the question mark each become
    // an underscore, which gives 9_9___. The second and fourth have no id and repeat the one
    // before.
    const char16_t* names[] = {u"Accounts (1-ABC).url", u"Accounts (1-ABC).url", u"Accounts (9_9___).url",
                               u"Accounts (9_9___).url"};
    for (size_t i = 0; i < 4; ++i) {
        FILEDESCRIPTORW descriptor;
        // Copied out because the descriptors follow a four-byte count in a plain byte buffer;
        // number 2, for example, starts at 4 + 2 * 592 = 1188.
        std::memcpy(&descriptor, descriptors.data() + 4 + i * 592, sizeof descriptor);
        EXPECT_EQ(std::u16string(descriptor.cFileName), names[i]) << i;
        // FD_WRITESTIME (0x20) and FD_FILESIZE (0x40) declare the time and size fields below
        // valid; the remaining bit is FD_LINKUI (0x8000).
        EXPECT_EQ(descriptor.dwFlags, 0x8060u);
        const FILETIME now = platform::CoFileTimeNow();
        EXPECT_EQ(descriptor.ftLastWriteTime.dwLowDateTime, now.dwLowDateTime);
        EXPECT_EQ(descriptor.ftLastWriteTime.dwHighDateTime, now.dwHighDateTime);
        EXPECT_EQ(descriptor.nFileSizeHigh, 0u);
        const std::string contents = Get(Format(Registered(u"FileContents"), static_cast<int32_t>(i)));
        EXPECT_EQ(descriptor.nFileSizeLow, contents.size()) << i;
    }
    EXPECT_EQ(Get(Format(Registered(u"FileContents"), -1)), kShortcut1);  // -1: the first record

    const std::string ansi = Get(Format(Registered(u"FileGroupDescriptor")));
    // The ANSI descriptor is 260 bytes shorter than the wide one, since its 260 name characters
    // take one byte each instead of two.
    ASSERT_EQ(ansi.size(), 4u + 4 * 332u);
    FILEDESCRIPTORA first;
    std::memcpy(&first, ansi.data() + 4, sizeof first);
    EXPECT_STREQ(first.cFileName, "Accounts (1-ABC).url");
    EXPECT_EQ(first.nFileSizeLow, std::strlen(kShortcut1));
}

TEST_F(DataObjectTest, TheInstallationFolderNamesTheShortcutsIcon) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                              KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    // The size is passed in bytes and includes the terminator: C:\Cache has 8 characters, so it is
    // stored as 18 bytes.
    auto setFolder = [&](const std::u16string& folder) {
        ASSERT_EQ(
            RegSetValueExW(key, u"ActiveXCache", REG_SZ, reinterpret_cast<const uint8_t*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * 2)),
            ERROR_SUCCESS);
    };
    setFolder(u"C:\\Cache");
    Drop({u"http://crm/start.html?ZORRowId0=1-ABC"});
    // These lines open with a line end of their own, which leaves a blank line after the URL, and
    // the last one has none.
    const std::string lines = "\r\nSource=Karvel\r\nIconIndex=0\r\nIconFile=C:\\Cache\\kxcaaxui.dll";
    EXPECT_EQ(Get(Format(Registered(u"FileContents"))), kShortcut1 + lines);

    // A value too long for its buffer is not read: the lines read before stay.
    setFolder(std::u16string(300, u'x'));
    Drop({u"http://crm/start.html?ZORRowId0=1-ABC"});
    EXPECT_EQ(Get(Format(Registered(u"FileContents"))), kShortcut1 + lines);
    RegCloseKey(key);
}

}  // namespace
