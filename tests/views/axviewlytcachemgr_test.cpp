#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "layout_fixture.h"
#include "platform/base/text.h"
#include "views/axviewlytcachemgr.h"

namespace viewstest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PreloadTest : public LayoutTest {
protected:
    // Whether the cache frame was emptied by script, as preloading does instead of asking the server.
    bool Emptied(int index) const {
        // For frame 1 the entry reads script top._zorclient._zorcontent._zorview._svf1
        // javascript:''. The match is exact, so a change in the frame path or the script text
        // makes this return false.
        const std::u16string entry =
            u"script top._zorclient._zorcontent._zorview._svf" + platform::ToU16(index) + u" javascript:''";
        const std::vector<std::u16string>& journal = page.Browser().Journal();
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
};

TEST_F(PreloadTest, ALayoutTheBrowserHasIsPreloadedAndThenShownFromMemory) {
    urlCache.Add(FakeLayoutApp::LayoutUrl(u"Contacts"));

    EXPECT_TRUE(handler->PreloadLayout(kView, u"Contacts", 2));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf2 " + Url(u"Contacts")));
    EXPECT_TRUE(handler->IsLayoutPreloading(kView, u"Contacts"));
    EXPECT_TRUE(Entry(2).m_bPreloaded);
    EXPECT_EQ(Entry(2).m_layoutType, AxLayoutTypeViewE);
    EXPECT_EQ(Cache().GetActiveIndex(), -1);  // loaded out of sight
    // Frame 0 keeps the whole height while _svf2 loads at height 0.
    EXPECT_EQ(Rows(), u"*,0,0");

    // The application ends the preloading when the frame's page reports it has loaded.
    handler->ResetLayoutPreloaded(kView, u"Contacts", 1);
    EXPECT_FALSE(handler->IsLayoutPreloading(kView, u"Contacts"));
    EXPECT_TRUE(Entry(2).m_bCacheable);
    // The state still reads as loading here, yet ShowLayout below serves the frame from memory.
    EXPECT_EQ(Entry(2).m_loadState, AxLayoutLoading);

    EXPECT_TRUE(handler->ShowLayout(kView, u"Contacts", nullptr));
    EXPECT_THAT(app.TakeNavigations(), IsEmpty());
    EXPECT_THAT(app.TakeEvents(), ElementsAre("loaded 1 Contacts _svf2"));
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromMemory);
    EXPECT_EQ(Rows(), u"0,0,*");
}

TEST_F(PreloadTest, ALayoutTheBrowserDoesNotHaveIsNeverFetchedItsFrameIsEmptied) {
    // True means the request was accepted, not that a layout was loaded.
    EXPECT_TRUE(handler->PreloadLayout(kView, u"Contacts", 1));

    EXPECT_THAT(app.TakeNavigations(), IsEmpty());
    EXPECT_TRUE(Emptied(1));
    EXPECT_FALSE(handler->IsLayoutPreloading(kView, u"Contacts"));
    EXPECT_FALSE(Entry(1).m_bPreloaded);
    EXPECT_FALSE(Entry(1).m_bCacheable);
}

TEST_F(PreloadTest, TheRegistrySwitchesPreloadingOffWithExactlyOne) {
    // Values are stored with their terminator at two bytes a character: the seven characters of
    // the "after" case take (7 + 1) * 2 = 16 bytes, which fits in the 32 read.
    const struct {
        std::u16string value;
        bool disabled;
    } cases[] = {
        {u"1", true},
        {u"true", false},
        {u"01", false},
        {u"", false},
        {std::u16string(u"1\0after", 7), true},  // read up to its terminator
        // Longer than the 32 bytes read: it cannot be read, whatever it starts with.
        {std::u16string(u"1\0") + std::u16string(20, u'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.value));
        SetRegistryString(CKXAxViewLytCacheMgr::kDisablePreloadValue, c.value);
        // The handler from the previous round was created under the old setting, so each value
        // needs a new one.
        CreateHandler(3);
        EXPECT_EQ(handler->IsPreloadDisabled(kView), c.disabled);
    }
}

TEST_F(PreloadTest, WithoutTheRegistryValuePreloadingStaysOn) {
    EXPECT_FALSE(handler->IsPreloadDisabled(kView));
    SetRegistryString(u"SomethingElse", u"1");
    CreateHandler(3);
    EXPECT_FALSE(handler->IsPreloadDisabled(kView));
}

TEST_F(PreloadTest, WithPreloadingOffTheBrowsersCopyIsNeverUsed) {
    SetRegistryString(CKXAxViewLytCacheMgr::kDisablePreloadValue, u"1");
    CreateHandler(3);
    urlCache.Add(FakeLayoutApp::LayoutUrl(u"Contacts"));

    EXPECT_TRUE(handler->PreloadLayout(kView, u"Contacts", 1));
    EXPECT_TRUE(Emptied(1));
    EXPECT_FALSE(Entry(1).m_bPreloaded);
    EXPECT_THAT(app.TakeNavigations(), IsEmpty());

    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Accounts"), AxLayoutNotCached);
    ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromServer);
    // The layout is reported loaded, but not marked cacheable as ReportLoaded would do; the second
    // request goes to the server again.
    handler->SetLayoutLoaded(kView, u"Accounts", nullptr, 1);
    ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromServer);
}

TEST_F(PreloadTest, RefusedRequestsLeaveTheCacheAsItWas) {
    const struct {
        int frame;
        std::u16string_view name;
        std::string trace;
    } cases[] = {
        {-1, u"Contacts", "Cannot preload layout into HTML Frame Id '-1'."},
        {3, u"Contacts", "Cannot preload layout into HTML Frame Id '3'."},
        {0, u"", "Layout name is required for preloading layouts."},
    };
    // With the URL held, the refusals come from the arguments alone: frames run from 0 to 2, so -1
    // and 3 both miss, and an empty name is no layout.
    urlCache.Add(FakeLayoutApp::LayoutUrl(u"Contacts"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        EXPECT_FALSE(handler->PreloadLayout(kView, c.name, c.frame));
        EXPECT_EQ(traces.CountLinesEndingWith(c.trace), 1);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Entry(i).GetCacheKey(), u"");

    // Here _zorcache is a plain div rather than a frameset, so even a valid frame and name are
    // refused.
    ShowViewFramePage(uR"(<html><body><div id="_zorcache"></div></body></html>)");
    EXPECT_FALSE(handler->PreloadLayout(kView, u"Contacts", 0));
    EXPECT_EQ(traces.CountLinesEndingWith(
                  "Cannot preload the layout for 'Contacts' as the HTML frameset has not been initialized."),
              1);
    EXPECT_THAT(app.TakeNavigations(), IsEmpty());
}

TEST_F(PreloadTest, APreloadedFrameNoLongerAnswersForTheLayoutItHeld) {
    // Accounts lands in _svf0 and Contacts in _svf1, which leaves Contacts on show and frame 0 out
    // of sight when it is overwritten.
    ShowCached(u"Accounts");
    ShowCached(u"Contacts");
    urlCache.Add(FakeLayoutApp::LayoutUrl(u"Opportunities"));
    app.TakeNavigations();

    EXPECT_TRUE(handler->PreloadLayout(kView, u"Opportunities", 0));

    EXPECT_TRUE(handler->IsLayoutPreloading(kView, u"Opportunities"));
    // Accounts has lost its frame, so the answer must be the disk and no longer memory.
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Accounts"), AxLayoutFromDisk);
    handler->ResetLayoutPreloaded(kView, u"Opportunities", 1);

    // Accounts is loaded again rather than shown from a frame that now holds another layout.
    ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));
    // The first entry is the preload itself; Accounts then goes to _svf2, the frame still unused.
    EXPECT_THAT(app.TakeNavigations(),
                ElementsAre("_svf0 " + Url(u"Opportunities"), "_svf2 " + Url(u"Accounts")));
    app.TakeEvents();
    ASSERT_TRUE(handler->ShowLayout(kView, u"Opportunities", nullptr));
    EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 1 Accounts unload", "loaded 1 Opportunities _svf0"));
}

}  // namespace
}  // namespace viewstest
