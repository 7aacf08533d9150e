/*
 * Exercises URL cache lookup, deletion and locking through free functions that act on whichever
 * cache is currently installed. The fixture installs its own, so entries put in with cache.Add are
 * the ones GetUrlCacheEntryInfo and DeleteUrlCacheEntry see. The checked failures return false and
 * leave the reason in the last-error value. The final test checks the installing itself.
 */
#include "platform/page/url_cache.h"

#include <gtest/gtest.h>

#include "platform/kernel/last_error.h"

namespace platform {
namespace {

constexpr std::u16string_view kPage =
    u"http://karvel.test/karvel/start.zor?ZORCmd=GetViewLayout&ZORView=Accounts";

class UrlCacheTest : public ::testing::Test {
protected:
    // Declared before scoped, so it is built first and destroyed last: the cache outlives its
    // installation.
    UrlCache cache;
    ScopedUrlCache scoped{cache};
};

TEST_F(UrlCacheTest, AnAddressIsFoundWithOrWithoutAFragment) {
    cache.Add(std::u16string(kPage) + u"#top");

    UrlCacheEntryInfo info;
    ASSERT_TRUE(GetUrlCacheEntryInfo(kPage, &info));
    // The fragment passed to Add is not part of the stored address.
    EXPECT_EQ(info.sourceUrl, kPage);
    EXPECT_TRUE(GetUrlCacheEntryInfo(std::u16string(kPage) + u"#other", nullptr));

    // Cleared so that the error checked below must come from this lookup.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetUrlCacheEntryInfo(u"http://karvel.test/karvel/start.zor", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(UrlCacheTest, DeletingRemovesTheEntryOnce) {
    cache.Add(kPage);
    EXPECT_TRUE(DeleteUrlCacheEntry(kPage));
    EXPECT_FALSE(GetUrlCacheEntryInfo(kPage, nullptr));

    EXPECT_FALSE(DeleteUrlCacheEntry(kPage));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(UrlCacheTest, ALockedEntryIsMarkedAndGoesWithItsLastLock) {
    cache.Add(kPage);
    cache.Lock(kPage);
    cache.Lock(kPage);

    EXPECT_FALSE(DeleteUrlCacheEntry(kPage));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Marked: no longer found, and a second delete finds nothing to delete.
    EXPECT_FALSE(GetUrlCacheEntryInfo(kPage, nullptr));
    EXPECT_FALSE(DeleteUrlCacheEntry(kPage));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Count leaves out the marked entry although both locks are still held.
    EXPECT_EQ(cache.Count(), 0u);

    cache.Unlock(kPage);
    cache.Unlock(kPage);
    cache.Unlock(kPage);  // one unlock too many changes nothing
    cache.Add(kPage);
    EXPECT_TRUE(DeleteUrlCacheEntry(kPage));  // the fresh copy holds no lock
}

TEST_F(UrlCacheTest, AFreshCopyReplacesOneMarkedForDeletion) {
    cache.Add(kPage);
    cache.Lock(kPage);
    ASSERT_FALSE(DeleteUrlCacheEntry(kPage));

    cache.Add(kPage);
    EXPECT_TRUE(GetUrlCacheEntryInfo(kPage, nullptr));
    cache.Unlock(kPage);  // the old copy's reader lets go: the fresh copy stays
    EXPECT_TRUE(GetUrlCacheEntryInfo(kPage, nullptr));
}

TEST(UrlCacheInstall, TheProcessCacheReturnsWhenATestCacheGoes) {
    UrlCache& process = CurrentUrlCache();
    {
        UrlCache own;
        ScopedUrlCache scoped(own);
        EXPECT_EQ(&CurrentUrlCache(), &own);
    }
    // Compared by address: the end of the scope must bring back the very same cache object.
    EXPECT_EQ(&CurrentUrlCache(), &process);
}

}  // namespace
}  // namespace platform
