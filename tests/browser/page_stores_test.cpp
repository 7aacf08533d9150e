// What page script can make the browser keep outside its script heap, filled as a hostile page fills it,
// through the headless browser with the real script engine over HTTP: the journal (what alerts say, what
// clicks and dialogs name), each window's timers with their code texts, its status texts and the cookies
// its script writes; and the page's memory account, from which its elements, their attributes and texts,
// expandos, style sheets, what document.write holds and its tree control's items draw. Each store stays
// within its stated bound, whatever the page puts in, and the page goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/window.h"
#include "platform/registry/registry.h"
#include "platform/script/script_engine.h"
#include "support/allocated_bytes.h"
#include "support/canned_http_server.h"
#include "support/live_page.h"
#include "support/reference_image.h"

namespace {

using namespace std::chrono_literals;
using platform::Browser;
using ::testing::HasSubstr;

// Frames enough that each filling its window's bounds goes past what the browser keeps for all windows.
constexpr int kManyFrames = 12;

class PageStores : public ::testing::Test {
protected:
    PageStores() : page{platform::ScriptEngine::Limits{size_t{64} << 20, 20s}} {
        page.Open(server.Url("/page.html"));
        // A text of that many megabytes (in UTF-16), made by doubling: joining an array that long is slow.
        Answer(u"function Megabytes(c, n) { var s = c; while (s.length < n << 19) s += s; return s; } ''");
    }

    // The value of the script's last statement, which is text.
    std::u16string Answer(std::u16string_view code) {
        VARIANT result;
        const HRESULT hr = page.Scripts().Execute(page.Browser().Top(), code, u"JScript", &result);
        EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << page.Traced();
        return hr == S_OK ? result.bstrVal().Text() : std::u16string();
    }

    testsupport::CannedHttpServer server{[](const std::string& path) {
        // A sheet or a picture at an address of its own each time: the query names no other resource.
        const std::string resource = path.substr(0, path.find('?'));
        if (resource == "/big.css") {
            std::string sheet;
            while (sheet.size() < kSheetBytes)
                sheet +=
                    ".c" + std::to_string(sheet.size()) + " { color: #123456; margin: 1px 2px 3px 4px }\n";
            return testsupport::CannedHttpServer::Reply(sheet, "text/css");
        }
        std::string frame = path == "/page.html" ? "<iframe name=\"f\" src=\"frame.html\"></iframe>" : "";
        if (path == "/frames.html") {
            for (int i = 0; i < kManyFrames; ++i)
                frame += "<iframe name=\"f" + std::to_string(i) + "\" src=\"frame.html\"></iframe>";
        }
        if (path == "/sheets.html") {
            for (int i = 0; i < 6; ++i)
                frame += "<link rel=\"stylesheet\" href=\"big.css?" + std::to_string(i) + "\">";
        }
        if (path == "/imports.html") {
            frame += "<style>";
            for (int i = 0; i < 6; ++i)
                frame += "@import url(\"big.css?" + std::to_string(i) + "\");";
            frame += "</style>";
        }
        if (path == "/long.html") {
            for (int i = 0; i < 10000; ++i)
                frame += "<p>" + std::to_string(i) + "</p>";
        }
        if (resource == "/square.png") return testsupport::CannedHttpServer::Reply(kSquarePng, "image/png");
        if (path == "/tree.html")
            frame = "<object id=\"tree\" classid=\"clsid:6A53E90E-CBCE-4104-BF07-C20C8E9D327E\"></object>";
        return testsupport::CannedHttpServer::Reply(
            "<html><body><p id=\"p\">P</p>" + frame + "</body></html>", "text/html");
    }};
    // The module's classes, as a browser finds the controls its pages name.
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    testsupport::LivePage page;
    // What a sheet the server sends holds, in bytes of its text.
    static constexpr size_t kSheetBytes = size_t{3} << 20;
    // A picture of a few kilobytes that holds 1 MiB of pixels decoded.
    static inline const std::string kSquarePng = testsupport::SquarePng(512, RGB(10, 20, 30));
};

// The bytes a store holds: its text (two bytes a character) and what keeps each of its entries.
size_t TextBytes(size_t chars, size_t entries, size_t entryBytes) { return 2 * chars + entries * entryBytes; }

TEST_F(PageStores, EachStoreAPageFillsStaysWithinItsBytes) {
    Browser& browser = page.Browser();
    const platform::Window& top = browser.Top();
    const auto journalBytes = [&] {
        return TextBytes(browser.JournalChars(), browser.Journal().size(), sizeof(std::u16string));
    };
    const auto longestEntry = [&] {
        size_t longest = 0;
        for (const std::u16string& entry : browser.Journal())
            longest = std::max(longest, entry.size());
        return longest;
    };
    const auto timerBytes = [&] {
        return TextBytes(browser.TimerCodeChars(top), browser.TimerCount(top), 256);  // a timer's own parts
    };
    // Each bound: the store's text, and for the journal and timers what keeps each entry besides.
    const size_t journalBound =
        TextBytes(Browser::kJournalChars, Browser::kJournalEntries, sizeof(std::u16string));
    const size_t timerBound = TextBytes(Browser::kMaxTimerCodeChars, Browser::kMaxTimersPerWindow, 256);
    const size_t statusBound = 2 * Browser::kMaxStatusChars;
    const std::u16string pageUrl = server.Url("/page.html");
    platform::Window* frame = top.Frame(u"f");
    ASSERT_NE(frame, nullptr);
    const auto historyBytes = [frame] { return 2 * frame->HistoryChars(); };
    const size_t historyBound = 2 * Browser::kMaxHistoryChars;
    const auto cookieBytes = [&] { return 2 * browser.Cookies().GetCookieText(pageUrl).size(); };
    // Each cookie as the page reads it: "name=value; ".
    const size_t cookieBound =
        2 * platform::CookieJar::kMaxCookiesPerDomain * (platform::CookieJar::kMaxCookieChars + 3);

    struct Row {
        const char* name;
        std::u16string_view script;  // answers how many it did
        std::function<size_t()> bytes;
        size_t bound;
    };
    const Row rows[] = {
        {"alerts of 4,096 characters, and one of 8 MB",
         u"var text = new Array(4097).join('a'), n = 0; for (; n < 1500; ++n) alert(text);"
         u"alert(Megabytes('b', 8)); String(n)",
         journalBytes, journalBound},
        {"clicks on an element whose id is 5,000 characters long",
         u"var p = document.getElementById('p'), n = 0; p.id = new Array(5001).join('i');"
         u"for (; n < 2000; ++n) p.click(); String(n)",
         journalBytes, journalBound},
        {"dialogs of long addresses",
         u"var d = new Array(9000).join('d'); for (var n = 0; n < 1000; ++n) showModalDialog(d); String(n)",
         journalBytes, journalBound},
        {"timers with 64 KiB of code each",
         u"var code = new Array(65537).join(' '), n = 0; for (; n < 100; ++n) setTimeout(code, 1e6); "
         u"String(n)",
         timerBytes, timerBound},
        {"timers in number", u"for (var n = 0; n < 5000; ++n) setInterval('x = 1', 1e6); String(n)",
         timerBytes, timerBound},
        {"a status of 8 MB", u"window.status = Megabytes('s', 8); '1'",
         [&] { return 2 * top.Status().size(); }, statusBound},
        {"cookies of 4,000 characters, and one of 8 MB",
         u"var value = new Array(4001).join('c'), n = 0; for (; n < 500; ++n) document.cookie = 'c' + n + "
         u"'=' + value;"
         u"document.cookie = 'big=' + Megabytes('b', 8); String(n)",
         cookieBytes, cookieBound},
        {"documents of 64 Ki characters written into a frame, each a history entry",
         u"var text = Megabytes('w', 1).substring(0, 65536), n = 0;"
         u"for (; n < 100; ++n) { var d = frames.f.document; d.open(); d.write(text); d.close(); } String(n)",
         historyBytes, historyBound},
        {"a default status of 8 MB", u"window.defaultStatus = Megabytes('s', 8); '1'",
         [&] { return 2 * top.DefaultStatus().size(); }, statusBound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(Answer(row.script), u"0");
        const size_t bytes = row.bytes();
        EXPECT_LE(bytes, row.bound);
        RecordProperty(row.name, std::to_string(bytes) + " bytes of at most " + std::to_string(row.bound));
    }
    EXPECT_LE(longestEntry(), Browser::kJournalEntryChars + 3);
    EXPECT_THAT(platform::ToUtf8(browser.Journal().back()), HasSubstr("..."));
    EXPECT_LE(browser.TimerCount(top), Browser::kMaxTimersPerWindow);
    EXPECT_LE(frame->HistoryEntryCount(), Browser::kMaxHistoryEntries);
    // The frame keeps as many entries of 64 Ki characters as fit in its bound, the one on show among them.
    EXPECT_GT(frame->HistoryChars() + 65536 + 64, Browser::kMaxHistoryChars);
    EXPECT_EQ(Answer(u"String(frames.f.document.body.innerText.length)"), u"65536");
    // The page goes on, and what it kept was what it gave, as far as each bound allows.
    EXPECT_EQ(Answer(u"typeof document.body + (1 + 1)"), u"object2");
    EXPECT_EQ(top.Status(), std::u16string(Browser::kMaxStatusChars, u's'));
}

// The timers of a window are bounded in number and in their code texts on every road that adds one: a
// function or a text given setTimeout or setInterval. A timer past either bound is refused (its id is 0),
// and a new page of the window starts with none.
TEST_F(PageStores, AWindowsTimersAreBoundedOnEveryRoad) {
    const platform::Window& top = page.Browser().Top();
    const std::u16string_view fills[] = {
        u"for (var i = 0, refused = 0; i < 1200; ++i) if (!setTimeout(function () {}, 1e6)) ++refused; "
        u"String(refused)",
        u"for (var i = 0, refused = 0; i < 1200; ++i) if (!setInterval('x = ' + i, 1e6)) ++refused; "
        u"String(refused)",
        u"var code = new Array(70000).join(' ');"
        u"for (var i = 0, refused = 0; i < 10; ++i) if (!setTimeout(code, 1e6)) ++refused; String(refused)",
    };
    for (const std::u16string_view fill : fills) {
        SCOPED_TRACE(platform::ToUtf8(fill));
        page.Open(server.Url("/page.html"));
        EXPECT_EQ(page.Browser().TimerCount(top), 0u);
        EXPECT_NE(Answer(fill), u"0");
        EXPECT_LE(page.Browser().TimerCount(top), Browser::kMaxTimersPerWindow);
        EXPECT_LE(page.Browser().TimerCodeChars(top), Browser::kMaxTimerCodeChars);
        EXPECT_THAT(page.Traced(), HasSubstr("refused a timer of top"));
    }
    page.Open(server.Url("/page.html"));
    EXPECT_EQ(Answer(u"String(setTimeout('fired = 1', 0) > 0)"), u"true");
    page.Browser().RunPendingWork();
    EXPECT_EQ(Answer(u"String(fired)"), u"1");
}

// Timer ids are the browser's, but a window clears only the timers it set: the page's clearTimeout of an
// id its frame's timer holds leaves that timer, by script and through the window object alike.
TEST_F(PageStores, AWindowClearsOnlyItsOwnTimers) {
    platform::Window& top = page.Browser().Top();
    Answer(
        u"window.fired = 0; var w = frames.f, code = 'parent.fired += 1';"
        u"window.ids = [w.setTimeout(code, 0), w.setTimeout(code, 0), w.setInterval(code, 1e6),"
        u"              w.setTimeout(code, 0)];"
        u"clearTimeout(ids[0]); clearInterval(ids[2]); w.clearTimeout(ids[3]); ''");
    const std::optional<int32_t> second = platform::ParseInt32(Answer(u"String(ids[1])"));
    ASSERT_TRUE(second);
    EXPECT_EQ(top.clearTimeout(*second), S_OK);
    platform::Window* frame = top.Frame(u"f");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(page.Browser().TimerCount(*frame), 3u) << "the page cleared its frame's timers";
    page.Browser().RunPendingWork();
    EXPECT_EQ(Answer(u"String(fired)"), u"2");
}

// What each window may keep does not multiply by the windows and frames a page makes: the timers of all
// windows together are bounded in number and in code text, and a timer past either bound is refused.
TEST_F(PageStores, TheTimersOfAllWindowsTogetherAreBounded) {
    page.Open(server.Url("/frames.html"));
    Browser& browser = page.Browser();
    const auto fill = [&](std::u16string_view timers) {
        return Answer(u"for (var i = 0, refused = 0; i < " + platform::ToU16(int64_t{kManyFrames}) +
                      u"; ++i) { var w = frames['f' + i]; " + std::u16string(timers) + u" } String(refused)");
    };
    const auto total = [&](size_t (Browser::*of)(const platform::Window&) const) {
        size_t sum = (browser.*of)(browser.Top());
        for (const platform::Window* frame : browser.Top().Frames())
            sum += (browser.*of)(*frame);
        return sum;
    };
    // Each window's reserve is its own; what the windows hold past it is bounded all together.
    const size_t windows = 1 + kManyFrames;
    EXPECT_NE(fill(u"for (var n = 0; n < 1000; ++n) if (!w.setTimeout(function () {}, 1e6)) ++refused;"),
              u"0");
    EXPECT_LE(total(&Browser::TimerCount), Browser::kMaxTimers + windows * Browser::kReservedTimersPerWindow);
    EXPECT_THAT(page.Traced(), HasSubstr("refused a timer of top.f11"));
    page.Open(server.Url("/frames.html"));
    EXPECT_NE(fill(u"var code = new Array(65536).join(' ');"
                   u"for (var n = 0; n < 4; ++n) if (!w.setTimeout(code, 1e6)) ++refused;"),
              u"0");
    EXPECT_LE(total(&Browser::TimerCodeChars),
              Browser::kMaxAllTimerCodeChars + windows * Browser::kReservedTimerCodeChars);
    // A window whose timers went has room again.
    page.Open(server.Url("/page.html"));
    EXPECT_EQ(Answer(u"String(setTimeout('fired = 1', 0) > 0)"), u"true");
}

// The timers are shared fairly: however many timers, or however much code, the frames of a page in another
// window or the page's own frames take up to their bounds, the top window still sets its own, and they run.
TEST_F(PageStores, NoWindowsTimersLeaveAnotherWindowWithoutItsOwn) {
    struct Row {
        const char* name;
        std::string_view path;     // the page the top window shows
        std::u16string_view page;  // the window whose frames fill their bounds, once it has loaded
        std::u16string_view fill;  // run for each of its frames, `w`
    };
    // Code texts: a function of this window's heap is not one of the other window's.
    const std::u16string_view timers =
        u"for (var n = 0; n < 1000; ++n) if (!w.setTimeout('0', 1e6)) ++refused;";
    const std::u16string_view code =
        u"var code = new Array(65536).join(' '); for (var n = 0; n < 4; ++n) if (!w.setTimeout(code, 1e6)) "
        u"++refused;";
    const Row rows[] = {
        {"timers of a page in another window", "/page.html", u"open('frames.html', 'other')", timers},
        {"code of a page in another window", "/page.html", u"open('frames.html', 'other')", code},
        {"timers of the page's own frames", "/frames.html", u"window", timers},
        {"code of the page's own frames", "/frames.html", u"window", code},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        page.Open(server.Url(row.path));
        Answer(u"window.filled = " + std::u16string(row.page) + u"; ''");
        page.Pump();
        EXPECT_NE(Answer(u"for (var i = 0, refused = 0; i < " + platform::ToU16(int64_t{kManyFrames}) +
                         u"; ++i) { var w = filled.frames['f' + i]; " + std::u16string(row.fill) +
                         u" } String(refused)"),
                  u"0");
        EXPECT_EQ(
            Answer(u"window.fired = 0; String(setTimeout(new Array(1001).join(' ') + 'fired = 1', 0) > 0)"),
            u"true");
        page.Browser().RunPendingWork();
        EXPECT_EQ(Answer(u"String(fired)"), u"1");
        if (platform::Window* other = page.Browser().FindTopLevelWindow(u"other"))
            page.Browser().CloseWindow(*other);
        page.Pump();
    }
}

// The session histories of all windows together are bounded too: frames that each write documents up to
// their own bound keep, besides each one's current entry, no more than the browser keeps for all.
TEST_F(PageStores, TheHistoriesOfAllWindowsTogetherAreBounded) {
    page.Open(server.Url("/frames.html"));
    Answer(
        u"var text = new Array(65537).join('w');"
        u"for (var i = 0; i < " +
        platform::ToU16(int64_t{kManyFrames}) +
        u"; ++i) for (var n = 0; n < 5; ++n) {"
        u"  var d = frames['f' + i].document; d.open(); d.write(text); d.close(); } ''");
    size_t chars = 0;
    for (const platform::Window* frame : page.Browser().Top().Frames())
        chars += frame->HistoryChars();
    // Each frame keeps the document it shows, whatever the bound.
    EXPECT_LE(chars, Browser::kMaxAllHistoryChars + kManyFrames * (65536 + 256));
    EXPECT_EQ(Answer(u"String(frames.f0.document.body.innerText.length)"), u"65536");
}

// Everything else a page fills outside its heap draws from the page's one memory account: whichever store
// a hostile page's script fills, it is refused past the budget with an "Out of memory" error, the process
// grows by no more than the budget besides the heap, and the page goes on; a page that goes gives it all
// back. The budget here is small, so that each store fills at once; the product's is
// Browser::kPageMemoryBytes.
TEST_F(PageStores, EveryOtherStoreAPageFillsDrawsFromItsMemoryAccount) {
    constexpr size_t kBudget = size_t{8} << 20;
    ASSERT_EQ(DllRegisterServer(), S_OK);
    Browser& browser = page.Browser();
    browser.SetPageMemoryBudget(kBudget);
    // Laid out, as the user's window shows it: the layout's boxes are the page's too.
    browser.MainWebBrowser().ShowPage();
    const std::shared_ptr<platform::MemoryAccount> account = browser.Top().Memory();
    // Each fill adds until the page is refused, and answers what refused it.
    constexpr std::u16string_view kFill =
        u"function Megabytes(c, n) { var s = c; while (s.length < n << 19) s += s; return s; }"
        u"var big = Megabytes('b', 1), p = document.getElementById('p'), text = big.substring(0, 1 << 15);"
        u"function Fill(add) {"
        u"  for (var n = 0; n < 100000; ++n) try { add(n); } catch (e) { return n + ': ' + e.message; }"
        u"  return 'nothing refused'; }";
    // Most stores add up to the budget; a text that script replaces (a title, a window's name) is refused
    // once it alone would take the page past it.
    const struct {
        const char* name;
        const char* path;
        std::u16string_view fill;
        bool adds = true;
    } rows[] = {
        {"attributes of 1 MB", "/page.html", u"Fill(function (n) { p.setAttribute('a' + n, big); })"},
        {"expandos of 1 MB", "/page.html", u"Fill(function (n) { p['x' + n] = big; })"},
        {"elements' texts of 32 Ki characters", "/page.html",
         u"Fill(function (n) { var d = document.createElement('div'); d.innerText = text;"
         u"  document.body.appendChild(d); })"},
        {"texts of many words", "/page.html",
         u"var words = new Array(2001).join('ab ');"
         u"Fill(function (n) { var d = document.createElement('div'); d.innerText = words;"
         u"  document.body.appendChild(d); })"},
        {"markup of 500 elements at a time", "/page.html",
         u"var html = new Array(501).join('<b></b>');"
         u"Fill(function (n) { var d = document.createElement('div'); d.innerHTML = html;"
         u"  document.body.appendChild(d); })"},
        {"elements without text", "/page.html",
         u"Fill(function (n) { document.body.appendChild(document.createElement('span')); })"},
        {"markup after the last element", "/page.html",
         u"Fill(function (n) { p.insertAdjacentHTML('afterend', '<i>' + text + '</i>'); })"},
        {"written text never closed", "/page.html", u"Fill(function (n) { document.write(big); })"},
        {"inline styles of 1 MB", "/page.html",
         u"Fill(function (n) { var d = document.createElement('div'); d.style.cssText = 'color: ' + big;"
         u"  document.body.appendChild(d); })"},
        {"a title that grows", "/page.html",
         u"Fill(function (n) { document.title = Megabytes('t', n + 1); })", false},
        {"the navigator's expandos", "/page.html", u"Fill(function (n) { navigator['x' + n] = big; })"},
        {"lists of the page's elements", "/page.html",
         u"for (var i = 0; i < 1500; ++i) document.body.appendChild(document.createElement('i'));"
         u"var kept = []; Fill(function (n) { kept.push(document.all); })"},
        {"a tree's items", "/tree.html",
         u"var tree = document.getElementById('tree'); tree.SetRoot('Accounts');"
         u"Fill(function (n) { tree.AddChildItem(big, 2, 0); })"},
        {"a tree's update stream", "/tree.html",
         u"var tree = document.getElementById('tree'), record = 'ad 2 0 |' + big;"
         u"var stream = record.length + ' ' + record;"
         u"Fill(function (n) { tree.UpdateTree(stream); })"},
        // Last: the window keeps its name from page to page.
        {"a window name that grows", "/page.html",
         u"Fill(function (n) { window.name = Megabytes('w', n + 1); })", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        page.Open(server.Url(row.path));
        const size_t used = account->Used();
        const size_t heap = page.Scripts().HeapBytes(browser.Top());
        const size_t allocated = testsupport::AllocatedBytes();
        EXPECT_THAT(platform::ToUtf8(Answer(std::u16string(kFill) + std::u16string(row.fill))),
                    HasSubstr("Out of memory (0x8007000E)"));
        page.Pump();
        const auto grownSince = [](size_t before, size_t now) { return now - std::min(before, now); };
        const size_t heapGrowth = grownSince(heap, page.Scripts().HeapBytes(browser.Top()));
        const size_t growth = grownSince(allocated, testsupport::AllocatedBytes());
        EXPECT_LE(account->Used(), kBudget);
        if (row.adds) {
            EXPECT_GT(account->Used(), kBudget - (size_t{2} << 20)) << "the store filled the budget";
        }
        // What the account does not count (the engine's bookkeeping of what script reached) is small beside
        // it.
        EXPECT_LE(growth - std::min(growth, heapGrowth), kBudget + (size_t{4} << 20));
        RecordProperty(row.name, std::to_string(account->Used() - used) +
                                     " bytes in the account, the process " +
                                     std::to_string(growth - std::min(growth, heapGrowth)) + " bytes more");
        EXPECT_EQ(Answer(u"typeof document.body + (1 + 1)"), u"object2");
    }
    EXPECT_THAT(page.Traced(),
                HasSubstr(" bytes it may keep outside its script heap: what would take more is refused"));
    // What the page's server sends draws from the account too: sheets past it are refused, and markup is
    // built as far as it goes; the page shows, and its script runs.
    page.Open(server.Url("/sheets.html"));
    EXPECT_LE(account->Used(), kBudget);
    EXPECT_EQ(Answer(u"String(document.styleSheets.length)"), u"6");
    EXPECT_EQ(Answer(u"typeof document.body + (1 + 1)"), u"object2");
    page.Open(server.Url("/imports.html"));
    EXPECT_LE(account->Used(), kBudget);
    size_t imported = 0;
    for (const auto& [url, text] : browser.Top().GetDocument()->ImportedSheets())
        imported += 2 * text.size();
    EXPECT_LE(imported, kBudget) << "the sheets a sheet imports are kept outside the account";
    EXPECT_EQ(Answer(u"typeof document.body + (1 + 1)"), u"object2");
    page.Open(server.Url("/long.html"));
    EXPECT_LE(account->Used(), kBudget);
    const std::vector<platform::Element*> elements = browser.Top().GetDocument()->AllElements();
    EXPECT_GT(elements.size(), size_t{1000});
    EXPECT_LT(elements.size(), size_t{10000});
    EXPECT_EQ(Answer(u"typeof document.body + (1 + 1)"), u"object2");
    // A page that goes gives back what it held; the window's name, which outlives its pages, once the next
    // page names it anew.
    page.Open(server.Url("/page.html"));
    Answer(u"window.name = ''; ''");
    EXPECT_LT(account->Used(), size_t{1} << 20);
}

// The pictures a page shows are kept decoded, far larger than the bytes that brought them, and draw from
// the page's memory account too, whichever element names them: past it a picture shows as none, the
// process keeps no more than the budget, and a page that goes gives them back.
TEST_F(PageStores, ThePicturesAPageShowsDrawFromItsMemoryAccount) {
    constexpr size_t kBudget = size_t{8} << 20;
    Browser& browser = page.Browser();
    browser.SetPageMemoryBudget(kBudget);
    browser.MainWebBrowser().ShowPage();
    const std::shared_ptr<platform::MemoryAccount> account = browser.Top().Memory();
    const size_t allocated = testsupport::AllocatedBytes();
    // 24 MiB of pixels, each picture at an address of its own.
    Answer(
        u"for (var n = 0; n < 24; ++n) { var i = document.createElement('img'); i.src = 'square.png?' + n;"
        u"  document.body.appendChild(i); } ''");
    page.Pump();
    ASSERT_GT(browser.MainWebBrowser().ShowPage()->LayoutCount(), 0u);
    const size_t growth = testsupport::AllocatedBytes() - std::min(allocated, testsupport::AllocatedBytes());
    EXPECT_LE(account->Used(), kBudget);
    EXPECT_LE(growth, kBudget + (size_t{4} << 20));
    RecordProperty("pictures", std::to_string(growth) + " bytes more");
    page.Open(server.Url("/page.html"));
    EXPECT_LT(account->Used(), size_t{1} << 20);
}

// A page in another window takes nothing from the main window's: each window that pages open has an
// account of its own, and all of them draw from one pool besides, whatever a page opens in a loop.
TEST_F(PageStores, WindowsThatPagesOpenTakeNothingFromTheMainWindowsPage) {
    constexpr size_t kBudget = size_t{8} << 20;
    Browser& browser = page.Browser();
    browser.SetPageMemoryBudget(kBudget);
    const std::u16string url = server.Url("/page.html");
    Answer(u"window.w1 = open('" + url + u"', 'w1'); window.w2 = open('" + url +
           u"', 'w2');"
           u"window.big = Megabytes('b', 1); window.Fill = function (w) {"
           u"  for (var n = 0; n < 1000; ++n) try { w.document.body.setAttribute('a' + n, big); }"
           u"  catch (e) { return String(n); } return 'nothing refused'; }; ''");
    page.Pump();
    const platform::Window* opened = browser.FindTopLevelWindow(u"w1");
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(Answer(u"Fill(w1)"), u"nothing refused");
    EXPECT_LE(opened->Memory()->Used(), kBudget);
    // The pool the first filled leaves the second nothing; the main window's page has all of its own.
    EXPECT_EQ(Answer(u"Fill(w2)"), u"0");
    EXPECT_NE(Answer(u"Fill(window)"), u"0");
}

}  // namespace
