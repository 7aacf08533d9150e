/*
 * Checks how the history manager turns navigation info into history documents that can replay a
 * navigation. Info goes in through ProcessNavInfo, UpdateHistory writes the document by running
 * scripts in the top window, and SetHistoryNavInProgress tells the manager that an older document
 * is being replayed. The fixture records those scripts instead of judging a real browser, and
 * TakeScripts empties the record, so each check sees only what ran since the last one. The clock
 * moves only when a test advances it, which makes the documents' keys predictable. Initialize has
 * to come first, as nothing is written before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "foundation/axprops.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "support/assert_recorder.h"
#include "support/page_fixture.h"
#include "views/axhistrmgr.h"

namespace viewstest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Reported both when a history document cannot be written and when GotoPreviousSelection finds no
// top window to run its script in.
constexpr std::string_view kUpdateFailed =
    "CKXAxHistMgr::GenerateHistoryItem - failed to execute update script";

// Gives the manager the fixture's top window, or none while topMissing is set, which stands for
// every script failing before it can start.
class FakeHistApp final : public IAxHistApp {
public:
    explicit FakeHistApp(testsupport::PageFixture& page) : page_(page) {}

    // The out pointer is cleared first, so a failed call leaves null and not an old value. On
    // success the caller gets a reference of its own, as COM requires.
    bool GetTopWindow(IHTMLWindow2** window) override {
        *window = nullptr;
        return !topMissing && SUCCEEDED(platform::ComPtr<IHTMLWindow2>(&page_.Top()).CopyTo(window));
    }

    bool topMissing = false;

private:
    testsupport::PageFixture& page_;
};

class HistoryTest : public ::testing::Test {
protected:
    // The members are built by now, page included; scripts run while the page was set up must not
    // count in a test.
    HistoryTest() { page.Scripts().ClearCalls(); }

    // The scripts run since the last call, as UTF-8.
    std::vector<std::string> TakeScripts() {
        std::vector<std::string> texts;
        for (const std::u16string& text : page.Scripts().Texts())
            texts.push_back(platform::ToUtf8(text));
        page.Scripts().ClearCalls();
        return texts;
    }

    // Moves of the browser's history since the page was shown.
    std::vector<std::string> HistoryMoves() const {
        std::vector<std::string> moves;
        // The journal is only read, never emptied, so unlike TakeScripts a second call would list
        // the earlier moves again.
        for (const std::u16string& entry : page.Browser().Journal()) {
            if (entry.starts_with(u"history ")) moves.push_back(platform::ToUtf8(entry));
        }
        return moves;
    }

    // Navigation info as a reply's "hui" child carries it.
    void NavInfo(std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> keys) {
        CKXAxPropertySet info(u"hui");
        for (const auto& [key, value] : keys)
            info.SetProperty(key, value);
        history.ProcessNavInfo(info);
    }

    // One navigation to a view, with its history item.
    void Navigate(std::u16string_view view) {
        NavInfo({{u"n", view}, {u"hnact", u"top.GotoView('" + std::u16string(view) + u"');"}});
        history.UpdateHistory();
        clock.Advance(1000);
    }

    // Drops the scripts of the initialization, so that a test counts only those of its
    // navigations.
    void Start() {
        history.Initialize();
        TakeScripts();
    }

    // The order of these members matters: the clock is installed before the manager can ask for
    // the time, and the manager is built last because it points to the app, which refers to the
    // page.
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    testsupport::AssertRecorder asserts;
    testsupport::PageFixture page;
    FakeHistApp app{page};
    CKXAxHistMgr history{&app};
};

// The typeof guards leave a registry that already exists alone, so keys noted earlier are kept.
// The second Initialize runs no script at all.
TEST_F(HistoryTest, InitializeCreatesTheNavigatorRegistryOnce) {
    history.Initialize();
    history.Initialize();

    EXPECT_THAT(TakeScripts(),
                ElementsAre("if (typeof (window.top.navigator.ZOR_historyKeys) == \"undefined\")"
                            "{window.top.navigator.ZOR_historyKeys = new Object();}",
                            "if (typeof (window.top.navigator.ZOR_historyIgnoreNavigations) == \"undefined\")"
                            "{window.top.navigator.ZOR_historyIgnoreNavigations = false;}"));
    EXPECT_TRUE(history.IsInitialized());
}

TEST_F(HistoryTest, AFailedInitializationIsTriedAgainLater) {
    app.topMissing = true;
    history.Initialize();
    EXPECT_TRUE(asserts.Saw("CKXAxHistMgr::Initialize - failed to execute init script"));
    EXPECT_FALSE(history.IsInitialized());

    app.topMissing = false;
    // Now the window is there but each script fails. Giving up after the first leaves the manager
    // uninitialized, so a later call starts from the beginning.
    page.Scripts().SetDefaultResult(E_FAIL);
    history.Initialize();
    EXPECT_FALSE(history.IsInitialized());
    EXPECT_EQ(TakeScripts().size(), 1u);  // the second script is not tried

    page.Scripts().SetDefaultResult(S_OK);
    history.Initialize();
    EXPECT_TRUE(history.IsInitialized());
}

TEST_F(HistoryTest, ANavigationWritesAHistoryDocumentThatReplaysIt) {
    Start();
    NavInfo({{u"n", u"Accounts"}, {u"hnact", u"top.GotoView('Accounts');"}});
    EXPECT_THAT(TakeScripts(), IsEmpty());  // written once the view's layout has loaded

    history.UpdateHistory();

    // The onload script decides by the key. On the first load the key is unknown, so the else
    // branch notes it and nothing is replayed. When the browser comes back to the document the key
    // is known, so it reports position 1 and runs the action. If navigations are being ignored,
    // the else branch runs instead and switches the ignoring off. The key is the fake clock's
    // start in milliseconds.
    EXPECT_THAT(
        TakeScripts(),
        ElementsAre(
            R"js(Top()._zor._zorhist.document.open("text/html");)js",
            R"js(Top()._zor._zorhist.document.writeln("<HTML><HEAD><TITLE>Accounts</TITLE></HEAD>"))js",
            R"js(Top()._zor._zorhist.document.writeln("<BODY onload = \"if (window.top.navigator.ZOR_historyKeys && )js"
            R"js(window.top.navigator.ZOR_historyKeys['1700000000000'] && )js"
            R"js(!window.top.navigator.ZOR_historyIgnoreNavigations) {)js"
            R"js(top._zor._zorapp.K_App.SetHistoryNavInProgress(1);top.GotoView('Accounts');;} else )js"
            R"js({window.top.navigator.ZOR_historyKeys['1700000000000'] = true; )js"
            R"js(window.top.navigator.ZOR_historyIgnoreNavigations = false;}\">");)js",
            R"js(Top()._zor._zorhist.document.writeln("</BODY></HTML>");)js",
            R"js(Top()._zor._zorhist.document.close();)js"));
    EXPECT_EQ(history.GetCurrentPosition(), 1);
    EXPECT_EQ(history.GetPreviousPosition(), 0);
    // True means that navigations are being recorded; it turns false while a document is replayed.
    EXPECT_TRUE(history.GetHistoryNavFlag());
}

// Only the exact text "1" counts, not "true", "Y" or "01". Both flags make ProcessNavInfo write at
// once, without UpdateHistory. "hupd" replaces the current entry, so the position stays 0, while
// "hisp" adds one and moves it to 1.
TEST_F(HistoryTest, FlagsAreSetByExactlyOne) {
    const struct {
        std::u16string_view key;
        std::u16string_view value;
        bool writtenAtOnce;
        bool replacesEntry;
    } cases[] = {
        {u"hupd", u"1", true, true},    {u"hupd", u"true", false, false}, {u"hupd", u"Y", false, false},
        {u"hupd", u"01", false, false}, {u"hisp", u"1", true, false},     {u"hisp", u"y", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(std::u16string(c.key) + u"=" + std::u16string(c.value)));
        // A new manager for each case starts at position 0 with no navigation info left over.
        CKXAxHistMgr fresh(&app);
        fresh.Initialize();
        TakeScripts();
        CKXAxPropertySet info(u"hui");
        info.SetProperty(u"n", u"Accounts");
        info.SetProperty(u"hnact", u"top.GotoView('Accounts');");
        info.SetProperty(c.key, c.value);

        fresh.ProcessNavInfo(info);

        const std::vector<std::string> scripts = TakeScripts();
        // A complete document takes five scripts: open, title, body, closing tags and close.
        ASSERT_EQ(scripts.size(), c.writtenAtOnce ? 5u : 0u);
        if (c.writtenAtOnce) {
            EXPECT_EQ(scripts[0].find("\"replace\"") != std::string::npos, c.replacesEntry);
            EXPECT_EQ(fresh.GetCurrentPosition(), c.replacesEntry ? 0 : 1);
        }
    }
}

TEST_F(HistoryTest, AReplacementKeepsTheNameAndActionOfTheNavigationBefore) {
    Start();
    Navigate(u"Accounts");
    TakeScripts();

    // "hupd" alone would write at once, but together with "hrpl" the writing waits for
    // UpdateHistory. The missing name and action are no error here, as they are taken from the
    // navigation before.
    NavInfo({{u"hrpl", u"1"}, {u"hupd", u"1"}});
    EXPECT_THAT(TakeScripts(), IsEmpty());
    EXPECT_EQ(asserts.count(), 0u);

    history.UpdateHistory();
    const std::vector<std::string> scripts = TakeScripts();
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[0], R"js(Top()._zor._zorhist.document.open("text/html", "replace");)js");
    EXPECT_THAT(scripts[1], HasSubstr("<TITLE>Accounts</TITLE>"));
    EXPECT_THAT(scripts[2], HasSubstr("SetHistoryNavInProgress(1);top.GotoView('Accounts');"));
    EXPECT_EQ(history.GetCurrentPosition(), 1);
}

// Name and action are checked separately, each with its own report, so the message tells which of
// the two was missing.
TEST_F(HistoryTest, NavigationInfoWithoutNameOrActionIsReported) {
    Start();
    NavInfo({{u"hnact", u"x();"}});
    EXPECT_TRUE(asserts.Saw("Invalid history nav name in CKXAxHistMgr::ProcessNavInfo()"));
    NavInfo({{u"n", u"Accounts"}});
    EXPECT_TRUE(asserts.Saw("Invalid history nav action in CKXAxHistMgr::ProcessNavInfo())"));
}

TEST_F(HistoryTest, UpdatingWithoutNavigationInfoWritesNothing) {
    Start();
    NavInfo({});  // an empty set is no navigation info
    history.UpdateHistory();
    EXPECT_TRUE(asserts.Saw(
        "CKXAxHistMgr::CanUpdateHistory - UpdateHistory is called without calling ProcessNavInfo first."));
    EXPECT_THAT(TakeScripts(), IsEmpty());

    // "hiupd" allows updates without navigation info: they are not reported, and write nothing either.
    NavInfo({{u"n", u"Accounts"}, {u"hnact", u"a();"}, {u"hiupd", u"1"}});
    history.UpdateHistory();
    TakeScripts();
    asserts.Clear();
    history.UpdateHistory();
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_THAT(TakeScripts(), IsEmpty());
}

TEST_F(HistoryTest, AReplayedNavigationWritesNoHistoryUntilItCompletes) {
    Start();
    Navigate(u"Accounts");
    Navigate(u"Contacts");
    TakeScripts();

    // The browser went back to the first document, which replays its navigation.
    history.SetHistoryNavInProgress(1);
    EXPECT_FALSE(history.GetHistoryNavFlag());  // requests now carry ZORBNAV
    EXPECT_EQ(history.GetPreviousPosition(), 2);
    EXPECT_EQ(history.GetCurrentPosition(), 1);

    NavInfo({{u"n", u"Accounts"}, {u"hnact", u"a();"}, {u"hupd", u"1"}});  // updates at once
    EXPECT_THAT(TakeScripts(), IsEmpty());
    EXPECT_FALSE(history.GetHistoryNavFlag());  // an update request does not complete it

    // Ordinary navigation info with its UpdateHistory is what ends the replay. It writes no
    // document, because the entry is already in the browser's history.
    NavInfo({{u"n", u"Accounts"}, {u"hnact", u"a();"}});
    history.UpdateHistory();
    EXPECT_THAT(TakeScripts(), IsEmpty());
    EXPECT_TRUE(history.GetHistoryNavFlag());

    // Recording goes on from the replayed position 1, so the new item takes position 2, where
    // "Contacts" stood before.
    Navigate(u"Opportunities");
    EXPECT_THAT(TakeScripts(), Contains(HasSubstr("SetHistoryNavInProgress(2);")));
}

TEST_F(HistoryTest, AFormSubmitGoesBackOverItsEntriesBeforeWritingTheItem) {
    Start();
    Navigate(u"Accounts");
    TakeScripts();

    // The second call finds a submit already pending and writes nothing, so the steps to go back
    // stay right.
    history.MarkFormSubmit();
    history.MarkFormSubmit();
    const std::vector<std::string> placeholder = TakeScripts();
    ASSERT_EQ(placeholder.size(), 5u);  // one placeholder only
    EXPECT_EQ(placeholder[0], R"js(Top()._zor._zorhist.document.open("text/html");)js");
    EXPECT_THAT(placeholder[1], HasSubstr("<TITLE>____</TITLE>"));
    EXPECT_THAT(placeholder[2], HasSubstr("!window.top.navigator.ZOR_historyIgnoreNavigations) {;} else"));
    // The placeholder has no action and turns ignoring on where an ordinary item turns it off. The
    // document reached by going back therefore does not replay its navigation.
    EXPECT_THAT(placeholder[2], HasSubstr("window.top.navigator.ZOR_historyIgnoreNavigations = true;}"));
    EXPECT_EQ(history.GetCurrentPosition(), 1);

    NavInfo({{u"n", u"Search Results"}, {u"hnact", u"s();"}});
    history.UpdateHistory();

    // The manager moves back two entries before it writes the item. The item is then numbered 2,
    // directly after "Accounts", as if the submit had left no entries.
    EXPECT_THAT(HistoryMoves(), ElementsAre("history top -2"));
    const std::vector<std::string> item = TakeScripts();
    ASSERT_EQ(item.size(), 5u);
    EXPECT_THAT(item[1], HasSubstr("<TITLE>Search Results</TITLE>"));
    EXPECT_THAT(item[2], HasSubstr("SetHistoryNavInProgress(2);s();"));
    EXPECT_FALSE(history.IsFormSubmitPending());
    EXPECT_EQ(history.GetCurrentPosition(), 2);
}

TEST_F(HistoryTest, AFormSubmitCannotGoBackFurtherThanTheHistoryItWrote) {
    Start();
    // Nothing was recorded before the submit, so the position is 0 and very little history may be
    // undone.
    history.MarkFormSubmit();
    TakeScripts();

    // An update request (replace) asks for three steps back where only one is there.
    NavInfo({{u"n", u"Search Results"}, {u"hnact", u"s();"}, {u"hupd", u"1"}});

    EXPECT_TRUE(
        asserts.Saw("CKXAxHistMgr::HistoryBack - attempted to go back more then possible number of steps "
                    "during form.submit"));
    EXPECT_THAT(HistoryMoves(), ElementsAre("history top -1"));
    const std::vector<std::string> item = TakeScripts();
    ASSERT_EQ(item.size(), 5u);
    // Opened without "replace" although "hupd" was given: after going back the item is added as an
    // entry, and the position becomes 1.
    EXPECT_EQ(item[0], R"js(Top()._zor._zorhist.document.open("text/html");)js");
    EXPECT_EQ(history.GetCurrentPosition(), 1);
}

TEST_F(HistoryTest, AnUpdateAfterASubmitOutsideTheViewAddsAnEntry) {
    // The run with false is the comparison: there "hupd" replaces the entry and the position stays
    // 0. With the flag set, the same info adds an entry. Either way the flag is down afterwards,
    // so it affects one update only.
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside);
        CKXAxHistMgr fresh(&app);
        fresh.Initialize();
        fresh.SetFormSubmitFlag(outside);
        EXPECT_EQ(fresh.GetFormSubmitFlag(), outside);
        TakeScripts();
        CKXAxPropertySet info(u"hui");
        info.SetProperty(u"n", u"Search Center");
        info.SetProperty(u"hnact", u"s();");
        info.SetProperty(u"hupd", u"1");

        fresh.ProcessNavInfo(info);

        EXPECT_FALSE(fresh.GetFormSubmitFlag());
        const std::vector<std::string> item = TakeScripts();
        ASSERT_EQ(item.size(), 5u);
        EXPECT_EQ(item[0].find("\"replace\"") == std::string::npos, outside);
        EXPECT_EQ(fresh.GetCurrentPosition(), outside ? 1 : 0);
    }
}

TEST_F(HistoryTest, GoingBackToThePreviousSelectionSkipsTheReplays) {
    Start();
    Navigate(u"Accounts");
    Navigate(u"Contacts");
    Navigate(u"Opportunities");
    history.SetHistoryNavInProgress(1);
    TakeScripts();

    history.GotoPreviousSelection();

    // The order matters: ignoring is switched on first, so that the document reached by the move
    // does not replay. The distance is the previous position less the current one, 3 - 1 = 2.
    EXPECT_THAT(TakeScripts(), ElementsAre("navigator.ZOR_historyIgnoreNavigations = true;",
                                           "Top()._zor._zorhist.history.go(2);"));
    EXPECT_EQ(history.GetCurrentPosition(), 3);
    EXPECT_TRUE(history.GetHistoryNavFlag());

    // Recording again: there is nothing to undo.
    history.GotoPreviousSelection();
    EXPECT_THAT(TakeScripts(), IsEmpty());
}

TEST_F(HistoryTest, AFailedGoBackLeavesThePositionsAsTheyWere) {
    Start();
    Navigate(u"Accounts");
    Navigate(u"Contacts");
    history.SetHistoryNavInProgress(1);
    // From position 1 back to 2 is one step, so this is exactly the script that will be run, and
    // only it fails.
    page.Scripts().Answer(u"Top()._zor._zorhist.history.go(1);", E_FAIL);

    history.GotoPreviousSelection();

    EXPECT_TRUE(asserts.Saw(
        "CKXAxHistMgr::GotoPreviousSelection - failed to execute Top()._zor._zorhist.history.go"));
    EXPECT_EQ(history.GetCurrentPosition(), 1);
    // The manager still counts as replaying, so the call can be made again, as the lines below do
    // without a top window.
    EXPECT_FALSE(history.GetHistoryNavFlag());

    app.topMissing = true;
    asserts.Clear();
    history.GotoPreviousSelection();
    EXPECT_TRUE(asserts.Saw(kUpdateFailed));
}

TEST_F(HistoryTest, NothingIsWrittenBeforeInitialization) {
    // Start is left out on purpose. Each entry point reports the missing initialization under its
    // own name.
    history.GotoPreviousSelection();
    EXPECT_TRUE(asserts.Saw("History Mgr is not init-ed in CKXAxHistMgr::GotoPreviousSelection"));

    NavInfo({{u"n", u"Accounts"}, {u"hnact", u"a();"}});
    // The navigation info itself was accepted; it is the writing that is refused, and the position
    // stays 0.
    history.UpdateHistory();
    EXPECT_TRUE(asserts.Saw("History Mgr is not init-ed in CKXAxHistMgr::GenerateHistoryItem"));
    EXPECT_THAT(TakeScripts(), IsEmpty());
    EXPECT_EQ(history.GetCurrentPosition(), 0);
}

TEST_F(HistoryTest, AFailedScriptStopsTheDocumentButKeepsThePosition) {
    Start();
    page.Scripts().OnPattern(u".*<HTML><HEAD>.*",
                             [](platform::Window&, const auto&, VARIANT*) { return E_FAIL; });

    Navigate(u"Accounts");

    EXPECT_TRUE(asserts.Saw(kUpdateFailed));
    // The opening script and the failed title line; the remaining three are not tried. The
    // position has moved to 1 all the same, so it does not depend on the document being complete.
    EXPECT_EQ(TakeScripts().size(), 2u);
    EXPECT_EQ(history.GetCurrentPosition(), 1);
}

TEST_F(HistoryTest, TheNavigationNameIsWrittenAsText) {
    Start();
    Navigate(u"Tom's \"Deals\" <b>");
    const std::vector<std::string> scripts = TakeScripts();
    ASSERT_EQ(scripts.size(), 5u);
    // The title stands inside a double-quoted script literal and inside HTML, so a raw quote would
    // end the literal and "<b>" would become markup. Encoding it as HTML takes care of both.
    EXPECT_THAT(scripts[1], HasSubstr("<TITLE>Tom&#039;s &quot;Deals&quot; &lt;b&gt;</TITLE>"));
}

// The document's load replays its navigation when its key is already known. Items written within one
// millisecond (a nested reply's navigation, then the outer reply's; a submit's placeholder, then its item)
// each get a key of their own, so that no fresh item replays a navigation while a reply is applied.
TEST_F(HistoryTest, ItemsWrittenInOneMillisecondHaveKeysOfTheirOwn) {
    Start();
    const auto keys = [&] {
        std::vector<std::string> found;
        for (const std::string& script : TakeScripts()) {
            // The key stands twice in the onload script, in the condition and in the else branch.
            // Searching for the else branch finds it once per document and skips the scripts
            // without a key.
            const size_t at = script.find("else {window.top.navigator.ZOR_historyKeys['");
            if (at == std::string::npos) continue;
            const size_t begin = script.find('\'', at) + 1;
            found.push_back(script.substr(begin, script.find('\'', begin) - begin));
        }
        return found;
    };
    // Calls NavInfo and UpdateHistory directly because Navigate would advance the clock, and all
    // four documents have to fall within the same millisecond.
    NavInfo({{u"n", u"Accounts"}, {u"hnact", u"a();"}});
    history.UpdateHistory();
    NavInfo({{u"n", u"Contacts"}, {u"hnact", u"c();"}});
    history.UpdateHistory();
    history.MarkFormSubmit();
    NavInfo({{u"n", u"Orders"}, {u"hnact", u"o();"}});
    history.UpdateHistory();

    std::vector<std::string> written = keys();
    // Accounts, Contacts, the placeholder of the submit and Orders. The first takes the clock's
    // time as it is, and the others must differ from it and from each other.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written.front(), "1700000000000");
    // adjacent_find sees only equal neighbours, so the keys are sorted first to bring duplicates
    // together.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(std::adjacent_find(written.begin(), written.end()), written.end());

    clock.Advance(1000);  // the clock again once it has passed the keys handed out
    Navigate(u"Quotes");
    EXPECT_THAT(keys(), ElementsAre("1700000001000"));
}

}  // namespace
}  // namespace viewstest
