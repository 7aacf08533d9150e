/*
 * Exercises the pieces that carry data between programs: global memory blocks, clipboard formats,
 * storage media, streams, dropped file names, shortcuts and code pages. Memory blocks are the
 * common ground, since media, drop lists and memory streams all refer to them by handle. Much of
 * the checking is about ownership: who frees a block, and what a handle does once it is freed.
 * Bytes and BlockOf turn blocks into strings and back, and ReadAll does the same for a stream's
 * content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/last_error.h"
#include "platform/ole/data_object.h"
#include "platform/ole/drop_files.h"
#include "platform/ole/internet_shortcut.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// Copies the content out, so the string stays valid after the lock ends. A block that cannot be
// locked gives an empty string, just like an empty block.
std::string Bytes(HGLOBAL block) {
    ScopedGlobalLock<char> bytes(block);
    return bytes.data() ? std::string(bytes.data(), bytes.bytes()) : std::string();
}

// The caller owns the returned handle and must free it or hand it to a UniqueGlobal. No NUL is
// added, so a test can place the end of the block exactly where it wants it.
HGLOBAL BlockOf(std::string_view bytes, uint32_t flags = GMEM_MOVEABLE) {
    HGLOBAL block = GlobalAlloc(flags, bytes.size());
    ScopedGlobalLock<char> target(block);
    std::memcpy(target.data(), bytes.data(), bytes.size());
    return block;
}

TEST(GlobalMemoryTest, MoveableBlocksCountLocksAndKeepTheirBytesWhenResized) {
    UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, 4));
    ASSERT_TRUE(block);
    EXPECT_EQ(Bytes(block.get()), std::string(4, '\0'));  // zeros even without GMEM_ZEROINIT

    auto* first = static_cast<char*>(GlobalLock(block.get()));
    ASSERT_NE(GlobalLock(block.get()), nullptr);
    std::memcpy(first, "abcd", 4);
    EXPECT_TRUE(GlobalUnlock(block.get()));  // still locked once
    // Locked, it may not move: growing without GMEM_MOVEABLE fails and leaves it as it was.
    EXPECT_EQ(GlobalReAlloc(block.get(), 64, 0), nullptr);
    EXPECT_EQ(GlobalSize(block.get()), 4u);
    // False has two meanings here, told apart by the last error: this call releases the final lock
    // and leaves ERROR_SUCCESS, while the next one finds no lock left to release.
    EXPECT_FALSE(GlobalUnlock(block.get()));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(block.get()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

    // With no locks left, resizing works without a flag and keeps the handle. Going from 4 to 2
    // bytes and then to 6 preserves just ab.
    EXPECT_EQ(GlobalReAlloc(block.get(), 2, 0), block.get());
    EXPECT_EQ(GlobalReAlloc(block.get(), 6, 0), block.get());
    EXPECT_EQ(Bytes(block.get()), std::string("ab\0\0\0\0", 6));  // what was given up comes back as zeros
}

TEST(GlobalMemoryTest, AFixedBlockGrowsOnlyWhenAllowedToMove) {
    UniqueGlobal block(GlobalAlloc(GMEM_FIXED, 3));
    EXPECT_EQ(GlobalReAlloc(block.get(), 8, 0), nullptr);
    // The handle stays the same even with permission to move, so the UniqueGlobal still holds the
    // right one.
    EXPECT_EQ(GlobalReAlloc(block.get(), 8, GMEM_MOVEABLE), block.get());
    EXPECT_EQ(GlobalSize(block.get()), 8u);
}

TEST(GlobalMemoryTest, AStaleHandleIsRefusedEverywhere) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    // Null means success; on failure the handle itself comes back, as the second attempt to free
    // this block shows below.
    ASSERT_EQ(GlobalFree(block), nullptr);
    HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 8);  // a new block never gets an old handle
    EXPECT_NE(next, block);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalReAlloc(block, 16, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalFree(block), block);
    // One byte over the limit is reported as a lack of memory, not as a bad parameter.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, kMaxGlobalBlockSize + 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    GlobalFree(next);
}

TEST(ClipboardFormatTest, OneNumberPerNameWhateverItsCase) {
    const uint32_t first = RegisterClipboardFormat(u"Karvel Test Format A");
    // Registered formats are numbered from 0xC000 up, which keeps them apart from predefined ones
    // such as CF_TEXT.
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat(u"KARVEL test format a"), first);
    const uint32_t second = RegisterClipboardFormat(u"Karvel Test Format B");
    EXPECT_NE(second, first);
    EXPECT_GE(second, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat(u""), 0u);
    // A name of 256 characters is too long, and like the empty name it gives 0, which is never a
    // valid format.
    EXPECT_EQ(RegisterClipboardFormat(std::u16string(256, u'x')), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Adds one to a counter when it is destroyed, which shows that its last reference is gone. The
// counter belongs to the test and must outlive the object.
class Releasable final : public ComObject<Releasable, IStorage> {
public:
    explicit Releasable(int* released) : released_(released) {}
    ~Releasable() override { ++*released_; }

private:
    int* released_;
};

TEST(StgMediumTest, ReleasingFreesTheDataOrOnlyReleasesItsOwner) {
    HGLOBAL block = BlockOf("data");
    // No owner is named, so the medium itself is responsible for the block and releasing it frees
    // the memory.
    STGMEDIUM medium{TYMED_HGLOBAL, block};
    ReleaseStgMedium(&medium);
    EXPECT_EQ(medium.tymed, TYMED_NULL);
    EXPECT_EQ(GlobalSize(block), 0u);  // freed

    int released = 0;
    ComPtr<Releasable> owner;
    ASSERT_EQ(CreateComObject(&owner, &released), S_OK);
    UniqueGlobal kept(BlockOf("kept"));
    // Detach moves the sole reference into the medium, so releasing the medium destroys the owner.
    // The block stays with kept, which would otherwise free it a second time.
    STGMEDIUM owned{TYMED_HGLOBAL, kept.get(), nullptr, nullptr, owner.Detach()};
    ReleaseStgMedium(&owned);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(Bytes(kept.get()), "kept");  // the owner's data is its own business
}

TEST(StgMediumTest, DuplicatedDataIsACopyOfItsOwn) {
    // The NUL in the middle shows that the copy follows the size of the block and does not stop
    // where a string would end.
    UniqueGlobal source(BlockOf(std::string("a\0b", 3)));
    UniqueGlobal copy(OleDuplicateData(source.get(), CF_TEXT, GMEM_FIXED));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(Bytes(copy.get()), std::string("a\0b", 3));
    // Taken out of the UniqueGlobal first, so that the block is not freed again at the end of the
    // test.
    HGLOBAL stale = source.release();
    GlobalFree(stale);
    EXPECT_EQ(OleDuplicateData(stale, CF_TEXT, 0), nullptr);
}

TEST(FormatEnumeratorTest, NextSkipResetAndCloneKeepTheirOwnPlaces) {
    const FORMATETC formats[] = {{CF_TEXT, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                                 {CF_UNICODETEXT, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                                 {CF_HDROP, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    ComPtr<IEnumFORMATETC> enumerator;
    ASSERT_EQ(CreateFormatEnumerator(formats, enumerator.Receive()), S_OK);
    FORMATETC got[3];
    // A value no call here can return, so a count left unwritten would show.
    uint32_t fetched = 9;
    EXPECT_EQ(enumerator->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0], formats[0]);
    EXPECT_EQ(enumerator->Next(2, got, nullptr), E_INVALIDARG);  // more than one needs a count back

    ComPtr<IEnumFORMATETC> clone;
    ASSERT_EQ(enumerator->Clone(clone.Receive()), S_OK);
    // One format was taken before, so two of the three asked for remain: the call delivers both,
    // counts 2 and answers S_FALSE.
    EXPECT_EQ(enumerator->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[1], formats[2]);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);  // the clone goes on from where it was made
    EXPECT_EQ(got[0], formats[1]);
    // The clone stands at 2 of 3, so skipping 5 runs past the end. After Reset, skipping exactly 3
    // still succeeds, and it is the following Next that finds nothing.
    EXPECT_EQ(clone->Skip(5), S_FALSE);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(3), S_OK);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

// Rewinds first and leaves the position at the end, so a caller that needs another place must seek
// again. The small buffer forces several reads: 12 bytes arrive as 5, 5 and 2, and a read of zero
// ends the loop.
std::string ReadAll(IStream* stream) {
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    std::string all;
    char buffer[5];
    uint32_t read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        all.append(buffer, read);
    return all;
}

TEST(StreamTest, AMemoryStreamGrowsItsBlockAndLeavesItToItsOwner) {
    // The block starts empty, so every byte written has to make it grow, and the handle must
    // survive that because it is read again after the stream is gone.
    UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, 0));
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(block.get(), false, stream.Receive()), S_OK);
        uint32_t written = 0;
        ASSERT_EQ(stream->Write("hello world", 11, &written), S_OK);
        EXPECT_EQ(written, 11u);
        uint64_t position = 0;
        // Five back from the end of 11 is position 6, the start of world. The six bytes of there!
        // replace its five letters and extend the stream to 12.
        ASSERT_EQ(stream->Seek(-5, STREAM_SEEK_END, &position), S_OK);
        EXPECT_EQ(position, 6u);
        ASSERT_EQ(stream->Write("there!", 6, nullptr), S_OK);
        EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, nullptr), STG_E_SEEKERROR);
        STATSTG stat;
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize, 12u);
        EXPECT_EQ(ReadAll(stream.Get()), "hello there!");

        // Copying to a second stream reads from the first's position.
        ComPtr<IStream> copy;
        // Given no block, the stream makes its own, and true lets it free that block when it is
        // released.
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, true, copy.Receive()), S_OK);
        ASSERT_EQ(stream->Seek(6, STREAM_SEEK_SET, nullptr), S_OK);
        uint64_t read = 0, copied = 0;
        // 100 is an upper bound; from position 6 to the end there are 6 bytes, and both counts say
        // so.
        ASSERT_EQ(stream->CopyTo(copy.Get(), 100, &read, &copied), S_OK);
        EXPECT_EQ(read, 6u);
        EXPECT_EQ(copied, 6u);
        EXPECT_EQ(ReadAll(copy.Get()), "there!");
    }
    EXPECT_EQ(Bytes(block.get()), "hello there!");  // still the caller's after the stream went

    HGLOBAL stale = GlobalAlloc(GMEM_MOVEABLE, 1);
    GlobalFree(stale);
    ComPtr<IStream> none;
    EXPECT_EQ(CreateStreamOnHGlobal(stale, false, none.Receive()), E_INVALIDARG);
}

TEST(StreamTest, AFileStreamOnlyEverCreatesANewFile) {
    testsupport::TempDir dir;
    const std::filesystem::path path = dir / "new.url";
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnNewFile(path.u16string(), stream.Receive()), S_OK);
        ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
        STATSTG stat;
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
        EXPECT_EQ(stat.cbSize, 3u);
        EXPECT_EQ(ReadAll(stream.Get()), "abc");
    }
    EXPECT_EQ(testsupport::ReadFile(path), "abc");
    // The new file is readable and writable by its owner and closed to everyone else.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The link's target does not exist. Opening through the link would create it, which the last
    // check of this test would notice.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    const struct {
        std::filesystem::path path;
        HRESULT expected;
    } refused[] = {
        {path, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)},
        {dir / "link", HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)},  // a link is never followed
        {dir / "missing" / "x", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"", E_INVALIDARG},
    };
    for (const auto& c : refused) {
        ComPtr<IStream> stream;
        EXPECT_EQ(CreateStreamOnNewFile(c.path.u16string(), stream.Receive()), c.expected) << c.path;
        // A refused call must not leave a stream behind in the caller's pointer.
        EXPECT_FALSE(stream);
    }
    // Being refused must not have emptied the existing file either.
    EXPECT_EQ(testsupport::ReadFile(path), "abc");
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

// Puts a header in front of the names. pFiles is the distance from the start of the block to the
// first name, here the size of the header, and fWide tells whether names use two bytes or one per
// character. The caller supplies the terminators.
std::string DropFilesBlock(bool wide, const std::string& names) {
    DROPFILES header;
    header.pFiles = sizeof header;
    header.fWide = wide;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    return bytes + names;
}

// Gives the raw bytes of the UTF-16 units. The length comes from the view, so NULs between names
// are kept.
std::string Wide(std::u16string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

TEST(DropFilesTest, NamesAreReadOnlyWithinTheBlock) {
    // Names end with a NUL each and the list with one more: in the wide case 8 + 1, 3 + 1 and the
    // final NUL make 14 units. A name that runs into the end of the block is left out, and a short
    // header or an offset of 400 in a far smaller block gives no names at all.
    const struct {
        const char* what;
        std::string block;
        std::vector<std::u16string> names;
    } cases[] = {
        {"wide",
         DropFilesBlock(true, Wide(std::u16string(u"/a/b.txt\0/c\u00e9\0\0", 14))),
         {u"/a/b.txt", u"/c\u00e9"}},
        {"ANSI", DropFilesBlock(false, std::string("/x\0/y\0\0", 7)), {u"/x", u"/y"}},
        {"last name without its NUL", DropFilesBlock(true, Wide(std::u16string(u"/a\0/b", 5))), {u"/a"}},
        {"header cut short", std::string(12, '\0'), {}},
        {"offset past the end",
         [] {
             DROPFILES header;
             header.pFiles = 400;
             return std::string(reinterpret_cast<const char*>(&header), sizeof header) + "xx";
         }(),
         {}},
    };
    for (const auto& c : cases) {
        UniqueGlobal block(BlockOf(c.block));
        // This special index asks for the number of names. With a real index, a null buffer asks
        // for the length without the NUL.
        const uint32_t count = DragQueryFile(block.get(), kDragQueryFileCount, nullptr, 0);
        ASSERT_EQ(count, c.names.size()) << c.what;
        for (uint32_t i = 0; i < count; ++i) {
            char16_t name[32];
            EXPECT_EQ(DragQueryFile(block.get(), i, nullptr, 0), c.names[i].size()) << c.what;
            EXPECT_EQ(DragQueryFile(block.get(), i, name, 32), c.names[i].size()) << c.what;
            EXPECT_EQ(std::u16string(name), c.names[i]) << c.what;
        }
        // Valid indexes end at count - 1, so count itself finds nothing.
        EXPECT_EQ(DragQueryFile(block.get(), count, nullptr, 0), 0u) << c.what;
    }
    UniqueGlobal block(BlockOf(DropFilesBlock(true, Wide(std::u16string(u"/long/name\0\0", 12)))));
    char16_t small[4];
    // Room for 4 units takes three characters and the NUL. The result is what was copied, 3, not
    // the full length of 10.
    EXPECT_EQ(DragQueryFile(block.get(), 0, small, 4), 3u);
    EXPECT_EQ(std::u16string(small), u"/lo");
}

TEST(InternetShortcutTest, SavesItsAddressInItsTextForm) {
    // Must come first, because CoCreateInstance finds the class through this registration.
    RegisterInternetShortcutClass();
    const struct {
        const char16_t* url;
        DWORD flags;
        std::string text;
    } cases[] = {
        {u"http://h/start.html?x=1", IURL_SETURL_FL_USE_DEFAULT_PROTOCOL,
         "[InternetShortcut]\r\nURL=http://h/start.html?x=1\r\n"},
        {u"h/start.html", IURL_SETURL_FL_USE_DEFAULT_PROTOCOL,
         "[InternetShortcut]\r\nURL=http://h/start.html\r\n"},
        {u"h/start.html", 0, "[InternetShortcut]\r\nURL=h/start.html\r\n"},
        {u"http://h/\u00e9", 0, "[InternetShortcut]\r\nURL=http://h/%C3%A9\r\n"},
        {nullptr, 0, "[InternetShortcut]\r\n"},
    };
    for (const auto& c : cases) {
        ComPtr<IUniformResourceLocatorW> shortcut;
        ASSERT_EQ(CoCreateInstance(CLSID_InternetShortcut, IUniformResourceLocatorW::kIid,
                                   reinterpret_cast<void**>(shortcut.Receive())),
                  S_OK);
        ASSERT_EQ(shortcut->SetURL(c.url, c.flags), S_OK);
        ComPtr<IPersistStream> persist;
        ASSERT_EQ(shortcut.As(&persist), S_OK);
        // Setting an address, even a null one, marks the shortcut as changed; saving with true as
        // the second argument clears the mark.
        EXPECT_EQ(persist->IsDirty(), S_OK);
        uint64_t size = 0;
        // Asked before saving and compared afterwards: the size must match the text exactly,
        // though the name promises just an upper bound.
        ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, true, stream.Receive()), S_OK);
        ASSERT_EQ(persist->Save(stream.Get(), true), S_OK);
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
        EXPECT_EQ(ReadAll(stream.Get()), c.text);
        EXPECT_EQ(size, c.text.size());
    }
    ComPtr<IUniformResourceLocatorW> shortcut;
    ASSERT_EQ(CoCreateInstance(CLSID_InternetShortcut, IUniformResourceLocatorW::kIid,
                               reinterpret_cast<void**>(shortcut.Receive())),
              S_OK);
    // A line break would write a line of its own into the file.
    EXPECT_EQ(shortcut->SetURL(u"http://h/\r\nIconFile=x", 0), E_INVALIDARG);
}

TEST(CodePageTest, TextGoesToAndFromACodePage) {
    EXPECT_EQ(ToCodePage(u"caf\u00e9 \u20ac\u4e00", 1252), "caf\xe9 \x80?");
    EXPECT_EQ(FromCodePage("caf\xe9 \x80", 1252), u"caf\u00e9 \u20ac");
    // 65001 is UTF-8. The second character is a surrogate pair in UTF-16 and must come out as one
    // sequence of four bytes.
    EXPECT_EQ(ToCodePage(u"\u00e9\U0001F600", 65001), "\xc3\xa9\xf0\x9f\x98\x80");
    // The literal is split because b is a hex digit and would otherwise be read as part of \xff.
    // That byte is invalid in UTF-8, so it turns into U+FFFD and decoding goes on with the b.
    EXPECT_EQ(FromCodePage("a\xff"
                           "b",
                           65001),
              u"a\uFFFDb");
}

}  // namespace
}  // namespace platform
