// The tree control as the page shows it: hosted by an OBJECT element, laid out with the page, and seen in
// the browser window's screenshot over the page's own painting, compared with a reviewed picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/base/memory_account.h"
#include "platform/base/text.h"
#include "platform/gdi/picture.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/window.h"
#include "platform/ui/window.h"
#include "support/host_fakes.h"
#include "support/temp_dir.h"
#include "tree_fixture.h"

namespace treetest {
namespace {

// The site of a control in the page: the window it lives in is the browser's tab window.
class TabSite final : public platform::ComObject<TabSite, IOleClientSite, IOleWindow> {
public:
    explicit TabSite(HWND tab) : tab_(tab) {}
    // A tree on this site gets no container, and so no way from it to the page's document; the
    // window from GetWindow is what the site has to offer.
    HRESULT GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT GetWindow(HWND* window) override {
        *window = tab_;
        return S_OK;
    }

private:
    // Borrowed: the fixture destroys it along with the frame. It is null when the site is made for
    // the check below.
    HWND tab_;
};

// A namespace-scope object, so the registration happens during static initialization, before any
// test body runs. The document passed in is ignored because this site has nowhere to keep one.
const testsupport::HostFake kTabSiteChecked(testsupport::HostObject::Site, "tree page TabSite",
                                            [](platform::Document&) {
                                                platform::ComPtr<TabSite> site;
                                                (void)platform::CreateComObject(&site, nullptr);
                                                return testsupport::Counted(
                                                    static_cast<IOleClientSite*>(site.Get()));
                                            });

// The decoded picture may be null, so callers assert on it before they read any pixel.
std::shared_ptr<const platform::Picture> ReadPng(const std::filesystem::path& path) {
    const std::string bytes = testsupport::ReadFile(path);
    return platform::DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Runs a real browser over two plain windows and serves its pages from a map. A test calls
// ShowWithTree first; TreePlace and anything that uses hosted_ need the tree it creates.
class TreeInPageTest : public TreeFixture {
protected:
    static constexpr std::u16string_view kPage = u"http://karvel.test/tree.html";

    TreeInPageTest() {
        // The loader looks in pages_ at the moment of a navigation, so a page stored after
        // construction is still found. An address that is not in the map gives nullopt.
        browser_->SetResourceLoader([this](std::u16string_view url) -> std::optional<std::u16string> {
            const auto found = pages_.find(std::u16string(url));
            return found == pages_.end() ? std::nullopt : std::optional(found->second);
        });
        frame_ = platform::CreateWindowEx(0, u"Static", u"browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                          340, 260, nullptr);
        // The tab is a child of the frame, so the frame has to exist first, and destroying the
        // frame takes the tab with it.
        tab_ = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 220, frame_);
        browser_->MainWebBrowser().SetWindowHandles(frame_, tab_);
        browser_->MainWebBrowser().ShowPage();
    }
    // The tree lets go of its owner and site while the browser and the windows still exist; then
    // the browser goes, and the window it was showing in goes last. hosted_ is null if a test
    // failed before creating the tree.
    ~TreeInPageTest() override {
        if (hosted_) {
            hosted_->ClearCallbackInterface();
            hosted_->SetClientSite(nullptr);
        }
        browser_.reset();
        platform::DestroyWindow(frame_);
    }

    // Shows the page and hosts a tree with a few items in its OBJECT element "tree".
    void ShowWithTree(std::u16string html) {
        // Stored before Navigate, because the loader looks the address up there.
        pages_[std::u16string(kPage)] = std::move(html);
        browser_->Top().Navigate(kPage, false);
        // The document has to be loaded before GetElementById can find the OBJECT element further
        // down.
        driver_.PumpUntilIdle();
        platform::ComPtr<TabSite> site;
        ASSERT_EQ(S_OK, platform::CreateComObject(&site, tab_));
        ASSERT_EQ(S_OK, platform::CreateComObject(&hosted_));
        hosted_->SetCallbackInterface(owner_.Get());
        ASSERT_EQ(S_OK, hosted_->SetClientSite(site.Get()));
        // Builds the root "Accounts" with three children and opens it: "ad" adds below the current
        // item, and "ex 1" expands the current item, which is still the root.
        ASSERT_EQ(S_OK, hosted_->UpdateTree(BSTR(Stream({u"sr |Accounts", u"ad 1 0 |Acme", u"ad 2 0 |Globex",
                                                         u"ad 2 1 |Initech", u"ex 1"}))));
        // The element gets a tree that already has its window and items; the pump after it lets
        // the layout give the control its box.
        browser_->Top().GetDocument()->GetElementById(u"tree")->SetHostedObject(hosted_.Get());
        driver_.PumpUntilIdle();
    }

    // GetWindowRect answers in screen coordinates. Mapping from the null window to the tab turns
    // them into the tab's client coordinates, which can be compared with the page's CSS pixels.
    RECT TreePlace() const {
        RECT rect;
        platform::GetWindowRect(hosted_->GetControlWindow(), &rect);
        platform::MapWindowPoints(nullptr, tab_, &rect);
        return rect;
    }

    // Text measured with the installed fonts, as a user sees it (the tree's own tests use the formula).
    platform::FontTextMeasurer fontMeasurer_;
    // Constructed from fontMeasurer_, so it must be declared after it; destruction then runs the
    // other way round and the scope ends before the measurer does.
    platform::ScopedTextMeasurer scopedFontMeasurer_{fontMeasurer_};
    // Declared before browser_ so that it outlives the browser, whose loader reads it.
    std::map<std::u16string, std::u16string> pages_;
    std::shared_ptr<platform::Browser> browser_ = platform::Browser::Create();
    HWND frame_ = nullptr;
    HWND tab_ = nullptr;
    // Null until ShowWithTree creates the tree.
    platform::ComPtr<CKXTreeCtrl> hosted_;
};

// The id "tree" is what ShowWithTree looks up, and the 212 by 100 of the OBJECT is asserted by the
// tests. A change to any visible text or style here also changes the picture, so the reference has
// to be written again.
constexpr std::u16string_view kFixturePage =
    uR"(<html><head><style>
body { margin: 0; padding: 8px; font-family: "DejaVu Sans"; font-size: 12px; background: #f0f0e8; }
h1 { font-size: 16px; margin: 0 0 6px 0; color: #203060; }
.applet { border: 1px solid #708090; background: #ffffff; padding: 4px; width: 220px; }
.caption { background: #203060; color: #ffffff; padding: 2px 4px; margin-bottom: 4px; }
</style></head><body><h1>Account Explorer</h1>
<div class="applet"><div class="caption">Accounts</div>
<object id="tree" classid="clsid:00000000-0000-0000-0000-000000000000" width="212" height="100"></object>
</div><p>3 accounts</p></body></html>)";

TEST_F(TreeInPageTest, TheTreeSitsInItsObjectsBoxAndTheScreenshotMatchesTheReviewedPicture) {
    ShowWithTree(std::u16string(kFixturePage));
    // body padding 8, heading 16px + 6 below, applet border 1 and padding 4, caption line and 4 below.
    const RECT place = TreePlace();
    // 8 of body padding, 1 of border and 4 of applet padding make 13.
    EXPECT_EQ(place.left, 13);
    EXPECT_EQ(place.right - place.left, 212);
    EXPECT_EQ(place.bottom - place.top, 100);

    const std::filesystem::path reference =
        std::filesystem::path(KARVEL_LISTS_TEST_DIR) / "data" / "tree_in_page.png";
    // Has to stay in scope to the end of the test: the screenshot in it is decoded and, on a
    // mismatch, copied out.
    testsupport::TempDir dir;
    const std::filesystem::path actual = dir / "tree_in_page.png";
    ASSERT_TRUE(platform::WriteBrowserWindowToPng(browser_->MainWebBrowser(), actual));
    // Only the presence of the variable counts, so even an empty value or "0" rewrites the
    // reference. The test then reports itself as skipped, since nothing was compared.
    if (std::getenv("KARVEL_UPDATE_REFERENCE_IMAGES")) {
        std::filesystem::copy_file(actual, reference, std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference written: " << reference;
    }
    const auto expected = ReadPng(reference);
    const auto shot = ReadPng(actual);
    ASSERT_TRUE(expected) << "no reference picture at " << reference;
    ASSERT_TRUE(shot);
    // Different sizes end the comparison before it starts, because the loops would otherwise ask
    // the smaller picture for pixels it does not have. The failure message then reports 0
    // differing pixels.
    bool same = expected->width() == shot->width() && expected->height() == shot->height();
    int differing = 0;
    for (int y = 0; same && y < shot->height(); ++y) {
        // The mask keeps the low 24 bits, so a difference in the top byte alone does not count.
        for (int x = 0; x < shot->width(); ++x)
            differing += (expected->Pixel(x, y) & 0xFFFFFF) != (shot->Pixel(x, y) & 0xFFFFFF);
    }
    if (!same || differing > 0) {
        // Both pictures go where a person can look at them side by side.
        const std::filesystem::path review = std::filesystem::path(KARVEL_REVIEW_DIR);
        // Does nothing when the directory is there already. The copies overwrite, as copy_file
        // would otherwise fail on the pictures of an earlier run.
        std::filesystem::create_directories(review);
        std::filesystem::copy_file(actual, review / "tree_in_page.actual.png",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(reference, review / "tree_in_page.expected.png",
                                   std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << "the screenshot differs from the reviewed picture (" << differing
                      << " pixels); both are in " << review
                      << " (after a reviewed change, run with KARVEL_UPDATE_REFERENCE_IMAGES=1)";
    }
}

TEST_F(TreeInPageTest, TheTreeFollowsItsObjectWhenScriptChangesThePage) {
    ShowWithTree(std::u16string(kFixturePage));
    const RECT before = TreePlace();
    platform::Element& body = *browser_->Top().GetDocument()->Body();
    const BSTR html(u"<div style=\"height:30px\">news</div>");
    // "afterBegin" puts the block inside the body, ahead of the heading, so everything below it
    // moves down.
    ASSERT_EQ(S_OK, body.insertAdjacentHTML(BSTR(u"afterBegin"), html));
    // The control's window moves only once the page has been laid out again.
    driver_.PumpUntilIdle();
    const RECT after = TreePlace();
    // Exactly the height of the new block: it has no margins, and the heading's top margin is 0.
    EXPECT_EQ(after.top, before.top + 30);
    RECT client;
    platform::GetClientRect(hosted_->GetTreeWindow(), &client);
    EXPECT_EQ(client, (RECT{0, 0, 212, 100})) << "the tree view inside takes the control's size";
}

// What the page or its server puts into a tree draws from the memory account of the page that hosts it, on
// every road: past the page's budget each road is refused with E_OUTOFMEMORY and leaves the tree as it
// was, and a tree that goes gives back what it held.
TEST_F(TreeInPageTest, EveryRoadIntoTheTreeDrawsFromItsPagesMemory) {
    constexpr size_t kBudget = size_t{2} << 20;
    ShowWithTree(std::u16string(kFixturePage));
    // Set after the page is shown, so that loading it and filling its first tree are not held to
    // the limit.
    browser_->SetPageMemoryBudget(kBudget);
    const platform::MemoryAccount& account = *browser_->Top().Memory();
    // The baseline already includes the page and the tree that ShowWithTree hosted.
    const size_t before = account.Used();
    // The budget of 2 MiB equals sixteen of these texts, so a road that is charged for what it
    // keeps is refused long before the loop's limit of 100.
    const std::u16string text(size_t{64} << 10, u't');  // 128 KiB of text
    // The number at the end makes each text differ from the one before.
    const auto numbered = [&](int n) { return BSTR(text + platform::ToU16(n)); };
    // One entry for each way in. The lambdas capture text and numbered by reference, so the table
    // must not outlive them.
    const struct {
        const char* name;
        std::function<HRESULT(CKXTreeCtrl&, int)> add;
    } roads[] = {
        {"SetRoot", [&](CKXTreeCtrl& tree, int n) { return tree.SetRoot(numbered(n)); }},
        {"AddChildItem",
         [&](CKXTreeCtrl& tree, int n) { return tree.AddChildItem(numbered(n), TREE_ITEM_LEAF, 0); }},
        {"AddChildItemWithImage",
         [&](CKXTreeCtrl& tree, int n) {
             return tree.AddChildItemWithImage(numbered(n), TREE_ITEM_LEAF, 0, 2);
         }},
        {"InsertItem",
         [&](CKXTreeCtrl& tree, int n) {
             return tree.InsertItem(BSTR(u"1"), BSTR(u"last"), numbered(n), TREE_ITEM_LEAF, 0);
         }},
        {"ChangeItemText",
         [&](CKXTreeCtrl& tree, int n) {
             // Replaces the text of a single item, so the text itself has to grow: n = 0 asks for
             // 128 KiB, n = 15 for 2 MiB, which is the whole budget.
             return tree.ChangeItemText(BSTR(u"1"), BSTR(std::u16string(size_t(n + 1) << 16, u'c')));
         }},
        {"an update stream",
         [&](CKXTreeCtrl& tree, int n) {
             // A stream record is preceded by its length in characters. For n = 0 that is 8 for
             // the prefix, 65536 for the text and 1 for the digit: 65545.
             const std::u16string record = u"ad 2 0 |" + numbered(n).Text();
             return tree.UpdateTree(
                 BSTR(platform::ToU16(static_cast<int64_t>(record.size())) + u" " + record));
         }},
        {"SetBitmap",
         [&](CKXTreeCtrl& tree, int n) {
             // The remainder keeps the slot within 0 to 63, the range SetBitmap accepts.
             return tree.SetBitmap(int16_t(n % 64), BSTR(u"src=\"" + numbered(n).Text() + u"\""));
         }},
        {"AddCloseBitmap", [&](CKXTreeCtrl& tree, int n) { return tree.AddCloseBitmap(20, numbered(n)); }},
        {"AddOpenBitmap", [&](CKXTreeCtrl& tree, int n) { return tree.AddOpenBitmap(20, numbered(n)); }},
        {"SetAutomationProperties",
         [&](CKXTreeCtrl& tree, int n) {
             // One string that each call sets anew, so it grows in the same way as the changed
             // item text.
             return tree.SetAutomationProperties(BSTR(std::u16string(size_t(n + 1) << 16, u'a')));
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        {
            // A tree of the page's own, with one item to add below.
            platform::ComPtr<CKXTreeCtrl> tree;
            // Each road gets a fresh tree, and the inner block releases it before the account is
            // read again.
            ASSERT_EQ(S_OK, platform::CreateComObject(&tree));
            ASSERT_EQ(S_OK, tree->SetClientSite(
                                platform::ControlSite::Create(*browser_->Top().GetDocument()).Get()));
            ASSERT_EQ(S_OK, tree->SetRoot(BSTR(u"Accounts")));
            HRESULT hr = S_OK;
            int n = 0;
            // Only E_OUTOFMEMORY ends the loop early; another error would run on to 100 calls and
            // fail the expectation below. Afterwards n is the number of calls made, so the refused
            // one had n - 1.
            for (; n < 100 && hr != E_OUTOFMEMORY; ++n)
                hr = road.add(*tree, n);
            EXPECT_EQ(hr, E_OUTOFMEMORY) << "after " << n;
            EXPECT_LE(account.Used(), kBudget);
            const UINT items = platform::TreeView_GetCount(tree->GetTreeWindow());
            // A second try past the budget must be refused too, and must leave no half-added item
            // behind.
            EXPECT_EQ(road.add(*tree, n), E_OUTOFMEMORY);
            EXPECT_EQ(platform::TreeView_GetCount(tree->GetTreeWindow()), items);
            tree->SetClientSite(nullptr);
        }
        // The slack of 64 KiB is half of one test text, so a single text left on the account would
        // already fail this.
        EXPECT_LT(account.Used(), before + (size_t{64} << 10)) << "the tree gave back what it held";
    }
}

}  // namespace
}  // namespace treetest
