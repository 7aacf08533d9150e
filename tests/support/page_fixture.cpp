/*
 * Builds a browser that is fed from an in-memory table of pages instead of a network, and loads
 * the application's frame tree into it before a test begins. The constructor fills the table,
 * installs the loader and script host, loads the start page and gives waiting tasks their turns.
 * Serve and ServeContaining change the same table later, and the loader sees this at the next
 * fetch. OpenPopup relies on a page the constructor registers by a part of its address.
 */
#include "support/page_fixture.h"

#include <stdexcept>

#include "platform/base/call_scope.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/page/url.h"

namespace testsupport {

namespace {

// Each src in these framesets needs a page served under the same name, and the frame names form
// the paths that Frame takes.
constexpr std::u16string_view kStartPage =
    uR"(<html><head><title>Karvel</title></head>
<frameset rows="0,*,0" border="0">
  <frame name="_zor" src="zor.html">
  <frame name="_zorclient" src="client.html">
  <frame name="_zorscript" src="script.html">
</frameset></html>)";

constexpr std::u16string_view kZorPage =
    uR"(<html><frameset cols="*,0,0,0">
  <frame name="_zorapp" src="app.html">
  <frame name="_zorhist" src="hist.html">
  <frame name="_zorshadow" src="shadow.html">
  <frame name="_zorattachment" src="attachment.html">
</frameset></html>)";

constexpr std::u16string_view kClientPage =
    uR"(<html><frameset rows="*,20">
  <frame name="_zorcontent" src="content.html">
  <frame name="_zormsg" src="msg.html">
</frameset></html>)";

constexpr std::u16string_view kContentPage =
    uR"(<html><frameset id="_zorcontentset" rows="*,0">
  <frame name="_zorview" src="view.html">
  <frame name="_zoraltview" src="about:blank">
</frameset></html>)";

// The cache frames have no src, so the page table needs no entries for them.
constexpr std::u16string_view kViewPage =
    uR"(<html><frameset id="_zorcache" name="_zorcache" rows="*,0,0">
  <frame name="_svf0">
  <frame name="_svf1">
  <frame name="_svf2">
</frameset></html>)";

constexpr std::u16string_view kMessagePage = uR"(<html><body><div id="MsgLayer"></div></body></html>)";

constexpr std::u16string_view kAttachmentPage =
    uR"(<html><body>
<form name="ZORUploadForm" method="post" enctype="multipart/form-data">
<input type="hidden" id="ZORView"><input type="hidden" id="ZORApplet"><input type="hidden" id="ZORP">
<input type="hidden" id="ZORRowIds"><input type="hidden" id="ZORMethod">
<input type="file" id="k_ZorFileName">
</form>
</body></html>)";

constexpr std::u16string_view kPopupPage =
    uR"(<html><frameset rows="*">
  <frame name="_zorpopcontent" src="about:blank">
</frameset></html>)";

constexpr std::u16string_view kEmptyPage = u"<html><body></body></html>";

}  // namespace

PageFixture::PageFixture() : browser_(platform::Browser::Create()) {
    Serve(u"start.zor", std::u16string(kStartPage));
    Serve(u"zor.html", std::u16string(kZorPage));
    Serve(u"client.html", std::u16string(kClientPage));
    Serve(u"content.html", std::u16string(kContentPage));
    Serve(u"view.html", std::u16string(kViewPage));
    Serve(u"msg.html", std::u16string(kMessagePage));
    Serve(u"attachment.html", std::u16string(kAttachmentPage));
    for (std::u16string_view empty : {u"app.html", u"hist.html", u"shadow.html", u"script.html"})
        Serve(empty, std::u16string(kEmptyPage));
    // Matched by part because the popup's address carries further parameters; with its query it
    // differs from the plain start address, so the exact lookup misses it.
    ServeContaining(u"ZORCmd=ShowPopupFrames", std::u16string(kPopupPage));

    // The loader shares ownership of the table rather than copying it, so pages served after
    // construction are found and the table lasts as long as the loader.
    browser_->SetResourceLoader([pages = pages_](std::u16string_view url) -> std::optional<std::u16string> {
        // The fragment is not part of the key: "start.zor#top" finds the page of "start.zor".
        // Without a '#', find gives npos and the whole address is kept.
        const std::u16string address(url.substr(0, url.find(u'#')));
        if (const auto page = pages->exact.find(address); page != pages->exact.end()) return page->second;
        // Reached only when no exact address matches. If several parts match, the first in the
        // map's text order wins, not the longest or the latest added.
        for (const auto& [part, html] : pages->containing) {
            if (address.find(part) != std::u16string::npos) return html;
        }
        return std::nullopt;
    });
    scripts_->EvaluateReadyStateGuards();
    // Set before the load, so that the host is in place for the start pages too.
    browser_->SetScriptHost(scripts_);
    browser_->Load(browser_->Top(), kStartUrl);
    // The frames that frames' pages add load a turn of the thread's tasks later, as the message loop gives.
    for (int turn = 0; turn < 16 && platform::TasksAwaitLoop(); ++turn) {
        // The scope is the whole body: opening and closing it is what gives the waiting tasks a
        // turn, so each pass needs a new one. The limit of 16 ends the loop even if pages keep
        // queueing tasks.
        const platform::CallScope loopsTurn;
    }
    // Drops what the initial load recorded, so a test reads only entries it caused itself.
    browser_->ClearJournal();
}

PageFixture::~PageFixture() = default;

platform::Window& PageFixture::Frame(std::u16string_view path) const {
    platform::Window* frame = Top().FrameAt(path);
    if (!frame) throw std::out_of_range("no frame " + platform::ToUtf8(path));
    return *frame;
}

void PageFixture::Serve(std::u16string_view url, std::u16string html) {
    pages_->exact[platform::ResolveUrl(kBaseUrl, url)] = std::move(html);
}

void PageFixture::ServeContaining(std::u16string part, std::u16string html) {
    // The part is stored as given, without resolving it, since it is searched for inside the full
    // address.
    pages_->containing[std::move(part)] = std::move(html);
}

platform::Window& PageFixture::OpenPopup() {
    platform::ComPtr<IHTMLWindow2> popup;
    const BSTR url = std::u16string(kStartUrl) + u"?ZORCmd=ShowPopupFrames&ZORDIC=1&ZORU=";
    // Success and the window are checked separately, so a call that succeeds without giving a
    // window also throws.
    if (FAILED(Top().open(url, BSTR(kPopupName), BSTR(u"scrollbars=yes,resizable=yes"), VARIANT_FALSE,
                          popup.Receive())) ||
        !popup) {
        throw std::runtime_error("the popup window did not open");
    }
    return *platform::Window::From(popup.Get());
}

}  // namespace testsupport
