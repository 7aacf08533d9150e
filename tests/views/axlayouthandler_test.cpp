/*
 * Drives a layout handler against a fake application, page and browser cache, and checks which
 * frame each layout lands in, where it came from and what the application is told. A typical test
 * shows one or more layouts, empties the recorded navigations, events and busy changes, makes one
 * more call and reads what that call alone recorded. Because the Take functions hand over and
 * forget what was recorded, a test that skips one sees the earlier steps in its result too. A
 * layout moves from loading to loaded only when a notification is sent by hand, so tests can stop
 * at either stage.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "layout_fixture.h"
#include "platform/base/text.h"
#include "platform/page/document.h"
#include "platform/page/element.h"

namespace viewstest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- Construction ----

TEST_F(LayoutTest, CacheFramesAreNamedAfterTheirIndexAndShowThemselvesAlone) {
    ASSERT_EQ(Cache().GetSize(), 3);
    const struct {
        int index;
        const char16_t* frameName;
        const char16_t* rows;
    } cases[] = {{0, u"_svf0", u"*,0,0"}, {1, u"_svf1", u"0,*,0"}, {2, u"_svf2", u"0,0,*"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Entry(c.index).m_frameName, c.frameName);
        EXPECT_EQ(Entry(c.index).m_framesetRows, c.rows);
        EXPECT_EQ(Entry(c.index).m_loadState, AxLayoutEmpty);
    }
    // No frame is active before the first show, hence -1. The getters answer with neutral values
    // in that state instead of failing.
    EXPECT_EQ(Cache().GetActiveIndex(), -1);
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutNotCached);
    EXPECT_EQ(handler->GetActiveLayoutState(kView), 0);
    EXPECT_EQ(handler->GetActiveLayoutName(kView), u"");
}

// The size comes from the server's object info; each frame's rows name every frame, so a size of
// millions would take the client's memory and time for ever.
TEST_F(LayoutTest, ACacheSizeOutsideItsRangeIsBroughtIntoIt) {
    const struct {
        int size;
        int used;
    } cases[] = {{0, 1}, {-4, 1}, {5000, 64}, {INT32_MAX, 64}};
    for (const auto& c : cases) {
        CreateHandler(c.size);
        EXPECT_EQ(handler->GetCacheSize(), c.used);
        EXPECT_EQ(Cache().GetSize(), c.used);
        // A frame's rows give "*" to itself and 0 to every other frame. The last of 64 frames
        // therefore has 63 times "0," and then "*", while a cache of one frame skips the loop and
        // expects just "*".
        std::u16string lastRows;
        for (int i = 1; i < c.used; ++i)
            lastRows += u"0,";
        EXPECT_EQ(Entry(c.used - 1).m_framesetRows, lastRows + u"*");
        // The trace names the size that was asked for, not the one used. Each case has a different
        // size, so the count stays at 1 although the traces of earlier cases are still there.
        EXPECT_EQ(traces.CountLinesEndingWith("Cache Size " + std::to_string(c.size) + " is invalid."), 1);
    }
}

TEST_F(LayoutTest, AHandlerWithoutApplicationAnswersNothing) {
    // Construction reports the null application but still yields an object whose methods can be
    // called. Each call below must then give null, false, 0 or an empty name, and none may start a
    // navigation.
    CKXAxLayoutHandler orphan(nullptr, 3);
    EXPECT_TRUE(asserts.Saw("Invalid application object passed in to the layout handler initialization."));
    EXPECT_EQ(traces.CountLinesEndingWith("Error during construction of CKXAxLayoutHandler object."), 1);
    EXPECT_EQ(orphan.GetCacheManager(kView), nullptr);
    EXPECT_FALSE(orphan.ShowLayout(kView, u"Accounts", nullptr));
    EXPECT_FALSE(orphan.PreloadLayout(kView, u"Accounts", 0));
    EXPECT_FALSE(orphan.LoadPageInCache(kView, u"http://karvel.test/page"));
    EXPECT_EQ(orphan.GetLayoutCacheSource(kView, u"Accounts"), 0);
    EXPECT_EQ(orphan.GetActiveLayoutName(kView), u"");
    EXPECT_THAT(app.TakeNavigations(), IsEmpty());
}

TEST_F(LayoutTest, OnlyViewLayoutTypesReachTheCache) {
    // The enumerators are converted to int so that the braced list has a single element type,
    // which the range-based loop needs to deduce it.
    for (const int type : {0, int{AxLayoutTypePopupE}, int{AxLayoutTypePDQE}}) {
        // The assertion text is the same for each type, so without clearing, the first pass would
        // satisfy the check in the later ones.
        asserts.Clear();
        EXPECT_FALSE(handler->ShowLayout(type, u"Accounts", nullptr));
        EXPECT_EQ(handler->GetCacheSource(type), 0);
        EXPECT_TRUE(asserts.Saw("Invalid layout type."));
    }
    // The second view type is served by the same cache object as kView, not by a cache of its own.
    EXPECT_EQ(handler->GetCacheManager(AxLayoutTypeViewPQE), &Cache());
    EXPECT_THAT(app.TakeNavigations(), IsEmpty());
}

// ---- Showing layouts ----

TEST_F(LayoutTest, ANewLayoutLoadsFromTheServerIntoTheFirstFrame) {
    // Showing returns true once the load has started. The layout is already the active one, under
    // its name and key, while its state is still loading.
    EXPECT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Accounts")));
    EXPECT_EQ(Rows(), u"*,0,0");
    EXPECT_EQ(handler->GetActiveLayoutName(kView), u"Accounts");
    EXPECT_EQ(handler->GetActiveLayoutState(kView), AxLayoutLoading);
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromServer);
    EXPECT_EQ(Entry(0).GetCacheKey(), u"Accounts");
    EXPECT_EQ(Entry(0).m_layoutType, AxLayoutTypeViewE);
    EXPECT_THAT(app.TakeBusy(), ElementsAre(true));
    // The frame, never used before, was blanked for its new layout.
    EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 0  unload"));
    EXPECT_NE(LayoutElement(0), nullptr);

    // This notification makes the entry both loaded and cacheable. Tests that need a loaded layout
    // that is not cacheable call SetLayoutLoaded directly instead.
    ReportLoaded(u"Accounts");
    EXPECT_EQ(handler->GetActiveLayoutState(kView), AxLayoutLoaded);
    EXPECT_TRUE(Entry(0).m_bCacheable);
}

TEST_F(LayoutTest, ACachedLayoutIsShownFromMemoryWithoutARequest) {
    ShowCached(u"Accounts");
    ShowCached(u"Contacts");
    app.TakeNavigations();
    app.TakeEvents();

    EXPECT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));

    EXPECT_THAT(app.TakeNavigations(), IsEmpty());
    // The order matters: the layout that leaves is reported before the one that arrives. "keep"
    // tells that its content stays in the frame, and the "loaded" event comes without a load
    // notification because the content is already there.
    EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 1 Contacts keep", "loaded 1 Accounts _svf0"));
    EXPECT_EQ(Rows(), u"*,0,0");
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromMemory);
    EXPECT_NE(LayoutElement(1), nullptr);  // the cacheable layout that left keeps its frame
}

TEST_F(LayoutTest, ShowingTheShownCachedLayoutAgainReportsItLoadedAtOnce) {
    ShowCached(u"Accounts");
    app.TakeEvents();
    app.TakeBusy();

    EXPECT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Accounts")));  // the first show only
    // There is no "unloaded" event here, since the layout never leaves the screen.
    EXPECT_THAT(app.TakeEvents(), ElementsAre("loaded 1 Accounts _svf0"));
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromMemory);
    EXPECT_THAT(app.TakeBusy(), ElementsAre(true));
}

TEST_F(LayoutTest, TheShownLayoutStillLoadingIsLeftToLoadUnlessAGotoViewRunsAsynchronously) {
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CreateHandler(3);
        ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));
        app.TakeNavigations();
        app.TakeEvents();
        app.TakeBusy();
        // Set only after the first show, so that just the second one runs in parallel mode.
        app.parallel = parallel;

        EXPECT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));

        if (parallel) {
            // Loaded again from the server, past the browser's copy.
            EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Accounts") + "&NC=1"));
            EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 1 Accounts unload"));
            EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromServer);
        } else {
            EXPECT_THAT(app.TakeNavigations(), IsEmpty());
            EXPECT_THAT(app.TakeEvents(), IsEmpty());
        }
        // Both modes end with busy switched on and off again, also where the second show starts a
        // new load.
        EXPECT_THAT(app.TakeBusy(), ElementsAre(true, false));
        app.parallel = false;
    }
}

TEST_F(LayoutTest, ReshowingTheShownUncachedLayoutReloadsItPastTheBrowsersCopy) {
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CreateHandler(3);
        ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));
        // Loaded but not marked cacheable: this is what makes the next show reload the layout
        // instead of reporting it from memory.
        handler->SetLayoutLoaded(kView, u"Accounts", nullptr, 1);
        // The first load must have left a copy in the browser's cache, or finding none after the
        // reload would prove nothing.
        ASSERT_TRUE(urlCache.Find(FakeLayoutApp::LayoutUrl(u"Accounts"), nullptr));
        app.TakeNavigations();
        app.TakeEvents();
        app.parallel = parallel;
        app.navigateResult = false;  // the frame keeps what the reload left, and the answer plays no part

        EXPECT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));

        EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 1 Accounts unload"));
        EXPECT_EQ(LayoutElement(0), nullptr);
        // The browser's copy is deleted in both modes, so the reload has to come from the server
        // even where the address has no "&NC=1".
        EXPECT_FALSE(urlCache.Find(FakeLayoutApp::LayoutUrl(u"Accounts"), nullptr));
        EXPECT_THAT(app.TakeNavigations(),
                    ElementsAre("_svf0 " + Url(u"Accounts") + (parallel ? "&NC=1" : "")));
        EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromServer);
        EXPECT_EQ(handler->GetActiveLayoutState(kView), AxLayoutLoading);
        app.parallel = false;
        // Without this the second pass would start its first show with navigations that fail.
        app.navigateResult = true;
    }
}

TEST_F(LayoutTest, ALockedBrowserCopyIsReportedAndTheLayoutStillReloads) {
    ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));
    handler->SetLayoutLoaded(kView, u"Accounts", nullptr, 1);
    // A locked copy cannot be deleted at once. The handler reports that and goes on, with the
    // plain address and the server still given as the source.
    urlCache.Lock(FakeLayoutApp::LayoutUrl(u"Accounts"));
    app.TakeNavigations();

    EXPECT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));

    EXPECT_TRUE(asserts.Saw("The cached file is locked or in use. It is marked to delete."));
    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Accounts")));
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromServer);
}

TEST_F(LayoutTest, ALayoutInTheBrowsersCacheComesFromDisk) {
    urlCache.Add(FakeLayoutApp::LayoutUrl(u"Contacts"));
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Accounts"), AxLayoutNotCached);
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Contacts"), AxLayoutFromDisk);

    ASSERT_TRUE(handler->ShowLayout(kView, u"Contacts", nullptr));
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromDisk);
    // The two queries differ: GetCacheSource tells where the shown layout came from,
    // GetLayoutCacheSource where a layout would be found now. Memory is answered before disk, and
    // as soon as a frame has the layout's key, even though no load notification has arrived yet.
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Contacts"), AxLayoutFromMemory);
}

TEST_F(LayoutTest, WhenAllFramesAreCachedTheLeastRecentlyUsedIsReused) {
    ShowCached(u"Accounts");
    ShowCached(u"Contacts");
    ShowCached(u"Opportunities");
    // The order of use is now Contacts, Opportunities, Accounts. Contacts in frame 1 is the
    // oldest, so that frame is taken; going by the order of loading would have taken frame 0.
    ShowCached(u"Accounts");  // from memory: now the most recently used
    app.TakeNavigations();
    app.TakeEvents();

    ASSERT_TRUE(handler->ShowLayout(kView, u"Activities", nullptr));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf1 " + Url(u"Activities")));
    // Two layouts are affected by one show: Accounts leaves the screen but keeps its frame, then
    // Contacts loses its frame to the new layout.
    EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 1 Accounts keep", "unloaded 1 Contacts unload"));
    EXPECT_EQ(Rows(), u"0,*,0");
    // Contacts is gone from memory; the browser still has its page.
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Contacts"), AxLayoutFromDisk);
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Accounts"), AxLayoutFromMemory);
}

TEST_F(LayoutTest, FramesUsedInTheSameSecondAreReusedLowestIndexFirst) {
    for (std::u16string_view name : {u"Accounts", u"Contacts", u"Opportunities"}) {
        ASSERT_TRUE(handler->ShowLayout(kView, name, nullptr));
        ReportLoaded(name);
    }
    app.TakeNavigations();

    // All three frames are cached and tie on time of use, so the index decides and frame 0 is
    // taken.
    ASSERT_TRUE(handler->ShowLayout(kView, u"Activities", nullptr));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Activities")));
}

TEST_F(LayoutTest, AFrameWithoutACachedLayoutIsReusedFirst) {
    ShowCached(u"Accounts");
    ShowCached(u"Contacts");
    ShowCached(u"Opportunities");
    // Accounts in frame 0 was used longer ago, yet frame 1 is taken below: not being cacheable
    // counts before the time of use.
    handler->SetLayoutCacheable(kView, u"Contacts", nullptr, false);  // as for a reset view cache
    app.TakeNavigations();

    ASSERT_TRUE(handler->ShowLayout(kView, u"Activities", nullptr));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf1 " + Url(u"Activities")));
}

TEST_F(LayoutTest, ACacheOfOneFrameReusesItForEveryLayout) {
    CreateHandler(1);
    ShowCached(u"Accounts");
    app.TakeEvents();

    ASSERT_TRUE(handler->ShowLayout(kView, u"Contacts", nullptr));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Accounts"), "_svf0 " + Url(u"Contacts")));
    // The only frame is both the one being left and the one being reused, so Accounts is reported
    // twice, first as kept and then as unloaded.
    EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 1 Accounts keep", "unloaded 1 Accounts unload"));
    EXPECT_EQ(Rows(), u"*");
    EXPECT_EQ(handler->GetActiveLayoutName(kView), u"Contacts");
}

TEST_F(LayoutTest, ALayoutNoLongerCacheableIsReloadedInItsFrame) {
    ShowCached(u"Accounts");
    ShowCached(u"Contacts");
    // Accounts is in frame 0 but not on screen at this point. Its entry keeps the key, so the next
    // show returns to frame 0 although frame 2 has never been used.
    handler->SetLayoutCacheable(kView, u"Accounts", nullptr, false);
    app.TakeNavigations();
    app.TakeEvents();

    ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));

    EXPECT_THAT(app.TakeEvents(), ElementsAre("unloaded 1 Contacts keep", "unloaded 1 Accounts unload"));
    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Accounts")));
    EXPECT_EQ(Rows(), u"*,0,0");
    // Unlike reshowing the layout on screen, returning to one that was left does not delete the
    // browser's copy.
    EXPECT_EQ(handler->GetCacheSource(kView), AxLayoutFromDisk);  // the browser's copy may serve
}

TEST_F(LayoutTest, ShowingNeedsANameAndACacheFrameset) {
    EXPECT_FALSE(handler->ShowLayout(kView, u"", nullptr));
    EXPECT_TRUE(asserts.Saw("Cannot show the layout as the layout name was empty."));

    // The element has the id of the cache but is not a frameset, so the handler treats the cache
    // as not initialized and refuses before any navigation.
    ShowViewFramePage(uR"(<html><body><div id="_zorcache"></div></body></html>)");
    EXPECT_FALSE(handler->ShowLayout(kView, u"Accounts", nullptr));
    EXPECT_EQ(traces.CountLinesEndingWith("The layout HTML frameset has not been initialized."), 1);

    // A view frame without any cache frameset counts as a cache, but has no frame to load into.
    ShowViewFramePage(u"<html><body></body></html>");
    EXPECT_FALSE(handler->ShowLayout(kView, u"Accounts", nullptr));
    EXPECT_TRUE(asserts.Saw("The layout frameset was not been created.QI failed"));
    EXPECT_TRUE(asserts.Saw("Unable to retrieve the the IHTMLWindow2 pointerfor the layout frame."));
    EXPECT_THAT(app.TakeNavigations(), IsEmpty());
}

// ---- Load notifications ----

TEST_F(LayoutTest, LoadNotificationsChangeOnlyTheEntryOfTheirLayout) {
    ASSERT_TRUE(handler->ShowLayout(kView, u"Accounts", nullptr));
    // No entry has the key Contacts, so both calls must pass without touching the loading entry or
    // the unused ones.
    handler->SetLayoutLoaded(kView, u"Contacts", nullptr, 1);
    handler->SetLayoutCacheable(kView, u"Contacts", nullptr, true);
    EXPECT_EQ(Entry(0).m_loadState, AxLayoutLoading);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Entry(i).m_bCacheable);

    handler->SetLayoutLoaded(kView, u"Accounts", nullptr, 1);
    EXPECT_EQ(Entry(0).m_loadState, AxLayoutLoaded);
    // A last argument of 0 puts the entry back to empty, where 1 marked it loaded.
    handler->SetLayoutLoaded(kView, u"Accounts", nullptr, 0);
    EXPECT_EQ(Entry(0).m_loadState, AxLayoutEmpty);

    // An empty name is the key of a frame never used.
    handler->SetLayoutCacheable(kView, u"", nullptr, true);
    // Frame 0 already has the key Accounts, so the first entry with an empty key is entry 1.
    EXPECT_TRUE(Entry(1).m_bCacheable);
}

// ---- Refreshing ----

TEST_F(LayoutTest, RefreshingReloadsTheShownLayout) {
    const struct {
        bool keyChanged;
        const char* suffix;
        int source;
    } cases[] = {
        {false, "&NC=1", AxLayoutFromServer},  // the same address: past the browser's copy
        {true, "", AxLayoutFromDisk},          // a new address, which the browser may have
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyChanged);
        CreateHandler(3);
        ShowCached(u"Accounts");
        app.TakeNavigations();
        app.TakeBusy();
        // The copy is present in both cases, so the reported source depends on keyChanged alone
        // and not on what the browser happens to have.
        urlCache.Add(FakeLayoutApp::LayoutUrl(u"Accounts"));

        EXPECT_TRUE(handler->RefreshLayout(kView, u"Accounts", nullptr, c.keyChanged));

        EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf0 " + Url(u"Accounts") + c.suffix));
        EXPECT_EQ(handler->GetCacheSource(kView), c.source);
        EXPECT_EQ(Entry(0).m_loadState, AxLayoutLoading);
        // A refresh takes back the cacheable mark, so until the layout is reported again its frame
        // counts as one without a cached layout.
        EXPECT_FALSE(Entry(0).m_bCacheable);
        EXPECT_THAT(app.TakeBusy(), ElementsAre(true));
    }
}

TEST_F(LayoutTest, RefreshingFailsForALayoutNotShownOrANavigationThatFails) {
    ShowCached(u"Accounts");
    ShowCached(u"Contacts");
    app.TakeBusy();

    // Accounts is still in memory, but only the layout on screen can be refreshed.
    EXPECT_FALSE(handler->RefreshLayout(kView, u"Accounts", nullptr, false));
    EXPECT_TRUE(asserts.Saw("Cannot refresh the layout for a non-active viewor popup."));

    app.navigateResult = false;
    EXPECT_FALSE(handler->RefreshLayout(kView, u"Contacts", nullptr, false));
    // The busy state is raised only for a refresh that started; neither failure above may leave
    // the application busy.
    EXPECT_THAT(app.TakeBusy(), IsEmpty());
}

// ---- Pages and forms ----

TEST_F(LayoutTest, APageLoadsIntoAFrameOfItsOwnUnderAKeyOfThatFrame) {
    ShowCached(u"Accounts");
    app.TakeNavigations();
    const std::u16string url = std::u16string(testsupport::PageFixture::kBaseUrl) + u"search.zor";

    EXPECT_TRUE(handler->LoadPageInCache(kView, url));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_svf1 " + platform::ToUtf8(url)));
    EXPECT_EQ(Cache().GetActiveIndex(), 1);
    EXPECT_EQ(Rows(), u"0,*,0");
    EXPECT_EQ(Entry(1).m_layoutName, u"_Page");
    // The key is the shared name "_Page" followed by the frame's index, here 1. Pages in different
    // frames thus have different keys, and a lookup by the bare name "_Page" finds none of them.
    EXPECT_EQ(Entry(1).GetCacheKey(), u"_Page1");
    EXPECT_EQ(Entry(1).m_layoutType, AxLayoutTypeViewPQE);
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"_Page"), AxLayoutNotCached);

    app.navigateResult = false;
    // The navigation's answer becomes the result here, as for a refresh.
    EXPECT_FALSE(handler->LoadPageInCache(kView, url));
}

TEST_F(LayoutTest, WithoutACacheAPageLoadsIntoTheViewFrame) {
    ShowViewFramePage(uR"(<html><body><div id="_zorcache"></div></body></html>)");
    const std::u16string url = std::u16string(testsupport::PageFixture::kBaseUrl) + u"search.zor";

    EXPECT_TRUE(handler->LoadPageInCache(kView, url));

    EXPECT_THAT(app.TakeNavigations(), ElementsAre("_zorview " + platform::ToUtf8(url)));
}

// Adds the means to submit a real form of the page and to see which frame it was sent to. The
// target is read from the browser's journal, since a form submission does not show among the
// application's navigations.
class SubmitFormTest : public LayoutTest {
protected:
    // The upload form of the page's attachment frame.
    platform::ComPtr<IHTMLFormElement> Form() const {
        platform::ComPtr<IHTMLFormElement> form;
        for (platform::Element* element : page.Document(u"_zor._zorattachment").AllElements()) {
            if (element->Attribute(u"name") == u"ZORUploadForm")
                (void)platform::QueryInterfaceTo(static_cast<IHTMLElement*>(element), &form);
        }
        // Null if the attachment frame has no form of that name.
        return form;
    }

    bool Submitted(std::u16string_view target) const {
        const std::u16string entry = u"submit ZORUploadForm -> " + std::u16string(target);
        const std::vector<std::u16string>& journal = page.Browser().Journal();
        // The journal is read without being emptied, so this answers whether such a submission
        // happened at any time so far in the test. The whole entry must match, including the
        // target.
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
};

TEST_F(SubmitFormTest, AFormGoesIntoTheShownFrameWhichGivesUpItsLayout) {
    ShowCached(u"Accounts");
    app.TakeEvents();
    // Checked first, because a form that is not found would otherwise reach SubmitForm as null and
    // fail for another reason.
    ASSERT_TRUE(Form());

    // The temporary that Form returns owns the reference until the end of the full expression, so
    // the raw pointer stays valid throughout the call.
    EXPECT_TRUE(handler->SubmitForm(kView, Form().Get()));

    EXPECT_TRUE(Submitted(u"_svf0"));
    EXPECT_EQ(Entry(0).GetCacheKey(), u"");
    EXPECT_FALSE(Entry(0).m_bCacheable);
    // The frame stays the active one although its entry has lost its key: it now shows the form's
    // answer, which must not be found later as Accounts.
    EXPECT_EQ(Cache().GetActiveIndex(), 0);
    EXPECT_THAT(app.TakeEvents(), IsEmpty());  // left in place, not blanked
    EXPECT_EQ(handler->GetLayoutCacheSource(kView, u"Accounts"), AxLayoutFromDisk);
}

TEST_F(SubmitFormTest, AFormNeedsAShownFrame) {
    EXPECT_FALSE(handler->SubmitForm(kView, Form().Get()));
    EXPECT_TRUE(asserts.Saw("There is no active layout cache to submit the HTML form."));

    // No frame is shown here either, but a null form has a message of its own.
    EXPECT_FALSE(handler->SubmitForm(kView, nullptr));
    EXPECT_TRUE(
        asserts.Saw("Unable to retrieve the IHTMLFormElement pointer for the form that is being submitted."));
    EXPECT_FALSE(Submitted(u"_svf0"));
}

TEST_F(SubmitFormTest, WithoutACacheTheFormGoesToTheViewFrame) {
    ShowViewFramePage(uR"(<html><body><div id="_zorcache"></div></body></html>)");

    // The form comes from the attachment frame, which is still there after the view frame's page
    // was replaced; only the target changes.
    EXPECT_TRUE(handler->SubmitForm(kView, Form().Get()));

    EXPECT_TRUE(Submitted(u"_zorview"));
}

TEST_F(SubmitFormTest, WithoutAViewFrameTheFormGoesToTheShownFrame) {
    ShowCached(u"Accounts");
    // Set after the show, when the cache already has an active frame. That frame is then enough as
    // a target without the view frame.
    app.viewFrameMissing = true;

    EXPECT_TRUE(handler->SubmitForm(kView, Form().Get()));

    EXPECT_TRUE(Submitted(u"_svf0"));
}

}  // namespace
}  // namespace viewstest
