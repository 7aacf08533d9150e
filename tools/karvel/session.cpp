#include "session.h"

#include "automation.h"
#include "browser_settings.h"
#include "step_text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ranges>
#include <system_error>
#include <utility>
#include <vector>

#include "app/axapp.h"
#include "app/coapp.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxview.h"
#include "busdata/axbuscomp.h"
#include "commands/TaskPane.h"
#include "commands/axnavctrl.h"
#include "commands/cmdmgr.h"
#include "commands/ufcaxnavctrldrop.h"
#include "fieldctrl/axrtc.h"
#include "fieldctrl/datepop.h"
#include "fieldctrl/dtscroll.h"
#include "fieldctrl/genctrl.h"
#include "foundation/axutil.h"
#include "foundation/typelib/ikxmenu.h"
#include "lists/listctrl.h"
#include "lists/treectrl.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/gdi/bitmap.h"
#include "platform/kernel/thread.h"
#include "platform/ole/drag_drop.h"
#include "platform/page/browser.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/resource_loader.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "platform/ui/ime.h"
#include "platform/ui/inject.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/menu_tracking.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/styles.h"
#include "platform/ui/timer.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"
#include "views/axlistapplet.h"
#include "views/axtoggle.h"
#include "views/axtreeapplet.h"
#include "webengine/sample/sign_on.h"
#include "webengine/sample/status_strip.h"

namespace karvel {
namespace {

constexpr int64_t kNsPerMs = 1000000;
// The width of the pictures a hierarchical list draws before a row's text (its lines and node buttons).
constexpr int kNodeWidth = 18;

int64_t NowNs() { return platform::CurrentClock().MonotonicNs(); }

// The element of that id in the window's document or in the document of any of its frames.
platform::Element* FindElement(platform::Window& window, std::u16string_view id) {
    if (platform::Document* document = window.GetDocument())
        if (platform::Element* element = document->GetElementById(id)) return element;
    for (platform::Window* frame : window.Frames())
        if (platform::Element* element = frame ? FindElement(*frame, id) : nullptr) return element;
    return nullptr;
}

// The window has a frame of that name, at any depth.
bool HasFrame(platform::Window& window, std::u16string_view name) {
    for (platform::Window* frame : window.Frames())
        if (frame && (frame->Name() == name || HasFrame(*frame, name))) return true;
    return false;
}

// The element of that id in any top-level window of the browser, the main one first, with the tab window
// that shows it.
platform::Element* FindShownElement(platform::Browser& browser, std::u16string_view id, HWND& tab) {
    for (platform::Window* top : browser.TopLevelWindows()) {
        platform::Element* element = FindElement(*top, id);
        if (!element) continue;
        tab = top->Host() ? top->Host()->TabHandle() : nullptr;
        return element;
    }
    return nullptr;
}

// The navigation controls by the names steps give them, and the ids the page gives their elements.
constexpr std::array<std::pair<std::string_view, std::u16string_view>, 4> kNavControls{{
    {"screen", u"k_sctrl"},
    {"view", u"k_vctrl"},
    {"sub-view", u"k_svctrl"},
    {"picker", u"k_vis"},
}};

// The session whose popup action the thread's timer serves while a popup runs its own loop.
thread_local Session* armedSession = nullptr;

RECT ScreenRect(HWND hwnd) {
    RECT client{};
    platform::GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    platform::ClientToScreen(hwnd, &origin);
    return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

// Draws the window as last painted, its frame too when `whole`, over the picture whose top left lies at
// `origin` on the screen. A window of this thread paints what waits to be painted first; another thread's
// window is as its thread last painted it.
void DrawOver(platform::Bitmap& picture, POINT origin, HWND hwnd, bool whole = false) {
    if (platform::GetWindowThreadProcessId(hwnd) == platform::GetCurrentThreadId()) {
        platform::UpdateWindow(hwnd);
        platform::EnumChildWindows(hwnd, [](HWND child) {
            platform::UpdateWindow(child);
            return true;
        });
    }
    const std::optional<platform::Bitmap> shot =
        whole ? platform::SnapshotWholeWindow(hwnd) : platform::SnapshotWindow(hwnd);
    if (!shot) return;
    RECT at = ScreenRect(hwnd);
    if (whole) platform::GetWindowRect(hwnd, &at);
    for (int y = 0; y < shot->height(); ++y) {
        for (int x = 0; x < shot->width(); ++x) {
            const int px = at.left - origin.x + x;
            const int py = at.top - origin.y + y;
            if (picture.Contains(px, py)) picture.row(py)[px] = shot->row(y)[x];
        }
    }
}

// The texts of a page's links "<prefix>0", "<prefix>1" and on, in order.
std::vector<std::u16string> LinkTexts(platform::Window& top, std::u16string_view prefix) {
    std::vector<std::u16string> texts;
    while (platform::Element* link =
               FindElement(top, std::u16string(prefix) + platform::ToU16(static_cast<int64_t>(texts.size()))))
        texts.push_back(link->TextContent());
    return texts;
}

// The item of that text in the menu or its sub menus: the menu that holds it and its position.
std::optional<std::pair<HMENU, UINT>> FindMenuItem(HMENU menu, std::u16string_view text) {
    const int count = platform::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO item;
        item.fMask = MIIM_STRING | MIIM_SUBMENU;
        if (!platform::GetMenuItemInfo(menu, static_cast<UINT>(i), true, &item)) continue;
        if (item.hSubMenu) {
            if (auto found = FindMenuItem(item.hSubMenu, text)) return found;
        } else if (item.text == text || item.text.substr(0, item.text.find(u'\t')) == text) {
            // An item goes by its whole text or by the text before the shortcut it names.
            return std::pair{menu, static_cast<UINT>(i)};
        }
    }
    return std::nullopt;
}

// The open menu as the user sees it: a bordered box of its items at the point it was opened at, on the
// picture whose top left lies at `origin` on the screen.
void DrawMenu(platform::Bitmap& picture, POINT origin, const platform::TrackedMenu& tracked) {
    platform::UniqueGdiObject<HBITMAP> bitmap(platform::CreateBitmapFrom(picture));
    platform::UniqueDC dc(platform::CreateCompatibleDC(nullptr));
    {
        const platform::ScopedSelectObject select(dc.get(), bitmap.get());
        (void)platform::PaintMenu(dc.get(), tracked.menu, tracked.x - origin.x, tracked.y - origin.y);
    }
    if (const std::shared_ptr<platform::Bitmap> drawn = platform::GetBitmapPixels(bitmap.get()))
        picture = *drawn;
}

// A left click at a point of the window, as the user's mouse makes it; false when another window covers
// the point.
bool ClickAt(HWND target, POINT point, platform::MouseButton button = platform::MouseButton::Left) {
    platform::ClientToScreen(target, &point);
    // A window inside the target (a hosted document's) takes the click as the target's own.
    if (const HWND hit = platform::WindowFromPoint(point); hit != target && !platform::IsChild(target, hit))
        return false;
    platform::InjectMouseButton(button, true, point);
    platform::InjectMouseButton(button, false, point);
    return true;
}

// A relative path of a step, taken from `folder`.
std::u16string PathIn(const std::filesystem::path& folder, std::string_view path) {
    const std::filesystem::path given(path);
    return U16((given.is_absolute() || folder.empty() ? given : folder / given).lexically_normal().string());
}

// Fails unless the file holds `text`; `what` names the file in the fault.
std::string FileHolds(const std::filesystem::path& file, std::string_view text, const std::string& what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return what + " cannot be read";
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (content.find(text) == std::string::npos)
        return what + " does not hold " + Quote(text) + "; it holds " + Quote(content);
    return {};
}

// A button's text as the user reads it: without the "&" that marks its access key.
std::u16string ShownText(std::u16string text) {
    std::erase(text, u'&');
    return text;
}

void PressKey(UINT key, bool shift) {
    if (shift) platform::InjectKey(VK_SHIFT, true);
    platform::InjectKey(key, true);
    platform::InjectKey(key, false);
    if (shift) platform::InjectKey(VK_SHIFT, false);
}

// The index among the list's columns of the column of an applet's control; nullopt when it shows none.
std::optional<size_t> ColumnOf(CKXAxApplet& applet, const CKXBriskList& list, std::string_view control) {
    const CKXAxControl* column = applet.GetControl(U16(control));
    if (!column || column->m_colNum < 1 || static_cast<size_t>(column->m_colNum) > list.Columns().size())
        return std::nullopt;
    return static_cast<size_t>(column->m_colNum - 1);
}

}  // namespace

Session::Session(platform::HeadlessBackend& backend, std::string startUrl, int timeoutSeconds)
    : backend_(backend),
      startUrl_(std::move(startUrl)),
      timeoutSeconds_(timeoutSeconds),
      pickFolder_(std::filesystem::path(KARVEL_DEMO_STEPS).parent_path()) {
    browser_ = platform::Browser::Create();
    browser_->SetScriptHost(std::make_shared<platform::ScriptEngine>());
    browser_->SetResourceLoader(platform::HttpResourceLoader(browser_));
    // The transport's requests carry the browser's cookies, as in a browser.
    cookieSource_.emplace(browser_->Cookies());

    // The browser's frame window with its tab, where the page's controls live.
    frame_ = platform::CreateWindowEx(0, u"Static", u"Karvel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024,
                                      768, nullptr);
    RECT client{};
    platform::GetClientRect(frame_, &client);
    // The tab window has the browser's class: popup menus are tracked on it.
    platform::WNDCLASS tabClass;
    tabClass.lpfnWndProc = &platform::DefWindowProc;
    tabClass.lpszClassName = u"TabWindowClass";
    (void)platform::RegisterClass(tabClass);  // registered by an earlier session: nothing to do
    const HWND tab = platform::CreateWindowEx(0, u"TabWindowClass", u"", WS_CHILD | WS_VISIBLE, 0, 0,
                                              client.right, client.bottom, frame_);
    platform::WNDCLASS pictureClass;
    pictureClass.lpfnWndProc = &Session::PictureWindowProc;
    pictureClass.lpszClassName = u"KarvelSessionPictures";
    (void)platform::RegisterClass(pictureClass);  // registered by an earlier session: nothing to do
    pictureWindow_ =
        platform::CreateWindowEx(0, u"KarvelSessionPictures", u"", WS_POPUP, 0, 0, 0, 0, nullptr);
    platform::SetWindowLongPtr(pictureWindow_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    platform::SetActiveWindow(frame_);
    browser_->MainWebBrowser().SetWindowHandles(frame_, tab);
    browser_->MainWebBrowser().ShowPage();
    // The sample application's page component, as installing it in the browser makes it creatable.
    sample::RegisterStatusStrip();
    desktopInPlace_.emplace(desktop_);
    // The machine of a user of the sample, whose contacts' names are typed in Japanese: the US and the
    // Japanese keyboard layouts are installed.
    platform::SetInstalledKeyboardLayouts({u"00000409", u"00000411"});

    // The user answers the client's dialogs as the steps armed them; a dialog nobody armed is cancelled.
    backend_.SetOpenFileAnswerer([this](const platform::OpenFileRequest&) {
        if (!answers_.openFile)
            answers_.unanswered = "the client asked for a file to open; no step chose one";
        return std::exchange(answers_.openFile, std::nullopt);
    });
    backend_.SetSaveFileAnswerer([this](const platform::SaveFileRequest&) {
        if (!answers_.saveFile)
            answers_.unanswered = "the client asked where to save a file; no step chose it";
        return std::exchange(answers_.saveFile, std::nullopt);
    });
    backend_.SetDialogScript([this](HWND dialog) { ActInDialog(dialog); });
    backend_.SetMessageBoxAnswerer(
        [this](const platform::MessageBoxRequest& box) { return ActInMessageBox(box); });
}

Session::~Session() {
    backend_.SetOpenFileAnswerer(nullptr);
    backend_.SetSaveFileAnswerer(nullptr);
    backend_.SetDialogScript(nullptr);
    backend_.SetMessageBoxAnswerer(nullptr);
    // Closing the browser: the page unloads, and the application tells the web engine.
    browser_->UnloadAll();
    platform::DestroyWindow(pictureWindow_);
    platform::DestroyWindow(frame_);
    cookieSource_.reset();
    browser_.reset();
}

std::string Session::Run(const Step& step) {
    // One time-out for the whole step: each of its waits ends at the step's deadline, and a step that
    // something held past it (the thread waiting for a server that does not answer) fails, whatever held it.
    const int64_t timeoutNs = int64_t{timeoutSeconds_} * 1000 * kNsPerMs;
    const int64_t startedNs = NowNs();
    stepDeadlineNs_ = startedNs + timeoutNs;
    std::string error;
    if (std::optional<std::string> fault = extension_ ? extension_->Run(step) : std::nullopt) {
        error = std::move(*fault);
    } else {
        error = RunOwn(step);
        if (extension_) extension_->Ended(step);
    }
    stepDeadlineNs_ = 0;
    // A wait ends at the deadline within a turn of the loop; a step that ends later than this after it was
    // held.
    constexpr int64_t kHeldNs = 1000 * kNsPerMs;
    if (const int64_t tookNs = NowNs() - startedNs; tookNs > timeoutNs + kHeldNs)
        error += (error.empty() ? "" : "; ") + std::string("the step took ") +
                 std::to_string(tookNs / kNsPerMs) + " ms, past its time-out of " +
                 std::to_string(timeoutSeconds_) + " s";
    return error;
}

std::string Session::RunOwn(const Step& step) {
    const std::vector<std::string>& a = step.arguments;
    std::string error;
    const bool answers = IsAnswerStep(step.verb);
    // Whatever else the user does closes a menu that is open; readying answers is no act on the screen.
    if (step.verb != "click-menu" && step.verb != "screenshot" && !answers) platform::ForgetTrackedMenu();
    // The answers armed before this step are for the dialogs it brings.
    const bool answering = !answers && AnswersArmed();
    if (step.verb == "sign-on") {
        error = SignOn(a[0], a[1]);
    } else if (step.verb == "goto-view") {
        error = GotoView(a[0]);
    } else if (step.verb == "wait-view") {
        error = WaitView(a[0]);
    } else if (step.verb == "click") {
        error = Click(a[0], a[1]);
    } else if (step.verb == "click-option") {
        error = ClickOption(a[0], a[1], a[2]);
    } else if (step.verb == "click-bar") {
        error = ClickBar(a[0], a[1], a[2]);
    } else if (step.verb == "click-drop") {
        error = ClickDrop(a[0], a[1]);
    } else if (step.verb == "click-calendar") {
        error = ClickCalendar(a[0], a[1], a[2]);
    } else if (step.verb == "scroll-calendar") {
        error = ScrollCalendar(a[0], a[1], a[2]);
    } else if (step.verb == "click-element") {
        error = ClickElement(a[0]);
    } else if (step.verb == "close-window") {
        error = CloseWindow(a[0]);
    } else if (step.verb == "type") {
        error = Type(a[0]);
    } else if (step.verb == "key") {
        error = Key(a[0]);
    } else if (step.verb == "invoke") {
        error = Invoke(a[0], a[1]);
    } else if (step.verb == "expect") {
        error = Expect(a[0], a[1], a[2]);
    } else if (step.verb == "click-tab") {
        error = ClickTab(a[0], a[1]);
    } else if (step.verb == "click-thread") {
        error = ClickThread(a[0]);
    } else if (step.verb == "open-menu") {
        error = OpenMenu(a[0]);
    } else if (step.verb == "click-menu") {
        error = ClickMenu(a[0]);
    } else if (step.verb == "click-toolbar") {
        error = ClickToolbar(a[0]);
    } else if (step.verb == "tree-expand" || step.verb == "tree-select") {
        error = ClickTreeItem(a[0], a[1], step.verb == "tree-expand");
    } else if (step.verb == "run-query") {
        error = RunQuery(a[0]);
    } else if (step.verb == "toggle") {
        error = Toggle(a[0], a[1]);
    } else if (step.verb == "click-cell") {
        error = ClickCell(a[0], a[1], a[2]);
    } else if (step.verb == "right-click-cell") {
        error = RightClickCell(a[0], a[1], a[2]);
    } else if (step.verb == "right-click") {
        error = RightClick(a[0], a[1]);
    } else if (step.verb == "click-node") {
        error = ClickNode(a[0], a[1]);
    } else if (step.verb == "click-heading") {
        error = ClickHeading(a[0], a[1]);
    } else if (step.verb == "double-click-heading") {
        error = DoubleClickHeading(a[0], a[1]);
    } else if (step.verb == "click-applet-menu") {
        error = ClickAppletMenu(a[0]);
    } else if (step.verb == "drag-heading") {
        error = DragHeading(a[0], a[1], a[2]);
    } else if (step.verb == "drag-heading-edge") {
        error = DragHeadingEdge(a[0], a[1], a[2]);
    } else if (step.verb == "drag-row") {
        error = DragRow(a[0], a[1], a[2], false);
    } else if (step.verb == "drag-row-cancel") {
        error = DragRow(a[0], a[1], a[2], true);
    } else if (step.verb == "drag-row-out") {
        error = DragRowOut(a[0], a[1]);
    } else if (step.verb == "drop-file") {
        error = DropFile(a[0], a[1]);
    } else if (step.verb == "expect-desktop-file") {
        error = ExpectDesktopFile(a[0], a[1]);
    } else if (step.verb == "tablet") {
        error = SetTablet(a[0]);
    } else if (step.verb == "print-background") {
        error = SetPrintBackground(a[0]);
    } else if (step.verb == "expect-input-scope") {
        error = ExpectInputScope(a[0], a[1], a[2]);
    } else if (step.verb == "answer-open-file") {
        error = AnswerOpenFile(a[0]);
    } else if (step.verb == "answer-save-file") {
        error = AnswerSaveFile(a[0]);
    } else if (step.verb == "answer-dialog") {
        error = AnswerDialog(a[0]);
    } else if (step.verb == "type-in-dialog") {
        error = TypeInDialog(a[0]);
    } else if (step.verb == "expect-opened") {
        error = ExpectOpened(a[0]);
    } else if (step.verb == "edit-opened") {
        error = EditOpened(a[0]);
    } else if (step.verb == "open-task-pane") {
        error = OpenTaskPane();
    } else if (step.verb == "pane-click" || step.verb == "pane-double-click") {
        error = ClickPaneItem(a[0], step.verb == "pane-double-click");
    } else if (step.verb == "start-automation") {
        error = StartAutomation();
    } else if (step.verb == "auto-expect") {
        error = AutoExpect(a[0], a[1], a[2]);
    } else if (step.verb == "auto-request") {
        error = AutoRequest(a[0], a[1], a[2]);
    } else if (step.verb == "expect-recorded") {
        error = ExpectRecorded(a[0], a[1], a[2]);
    } else if (step.verb == "dump-state") {
        error = DumpState(a[0]);
    } else if (step.verb == "auto-walk") {
        error = AutoWalk(a[0]);
    } else if (step.verb == "script") {
        error = RunScript(a[0]);
    } else if (step.verb == "expect-script") {
        error = ExpectScript(a[0], a[1]);
    } else if (step.verb == "hover-heading") {
        error = HoverHeading(a[0], a[1], a[2]);
    } else if (step.verb == "hover-cell") {
        error = HoverCell(a[0], a[1], a[2], a[3]);
    } else if (step.verb == "click-scroll") {
        error = ClickScroll(a[0], a[1]);
    } else if (step.verb == "enter-address") {
        error = EnterAddress(a[0]);
    } else if (step.verb == "expect-address") {
        error = ExpectAddress(a[0]);
    } else if (step.verb == "back" || step.verb == "forward") {
        error = BrowserHistory(step.verb == "back" ? -1 : 1);
    } else if (step.verb == "sign-off") {
        error = SignOff();
    } else if (step.verb == "screenshot") {
        Settle();
    } else {
        error = "unknown step " + Quote(step.verb);
    }
    if (!answers_.unanswered.empty())
        error += (error.empty() ? "" : "; ") + std::exchange(answers_.unanswered, std::string());
    // Answers are taken back either way; a step that failed for a reason of its own brought no dialog
    // because of it, which is no second fault to name.
    if (answering) {
        if (std::string unused = UnusedAnswers(); !unused.empty() && error.empty())
            error = "no dialog came for " + unused;
    }
    return error;
}

bool Session::IsAnswerStep(std::string_view verb) {
    return verb == "answer-dialog" || verb == "type-in-dialog" || verb == "answer-open-file" ||
           verb == "answer-save-file";
}

bool Session::AnswersArmed() const {
    return !answers_.buttons.empty() || answers_.typed || answers_.openFile || answers_.saveFile;
}

std::string Session::UnusedAnswers() {
    std::vector<std::string> unused;
    for (const std::u16string& button : answers_.buttons)
        unused.push_back("the button " + Quote(U8(button)));
    if (answers_.typed) unused.push_back("the text " + Quote(U8(*answers_.typed)));
    if (answers_.openFile) unused.push_back("the file to open " + Quote(U8(*answers_.openFile)));
    if (answers_.saveFile) unused.push_back("the file to save " + Quote(U8(*answers_.saveFile)));
    answers_.buttons.clear();
    answers_.typed.reset();
    answers_.openFile.reset();
    answers_.saveFile.reset();
    std::string text;
    for (const std::string& answer : unused)
        text += (text.empty() ? "" : ", ") + answer;
    return text;
}

std::string Session::SignOn(std::string_view user, std::string_view password) {
    const std::u16string url = U16(startUrl_);
    const std::optional<std::u16string> cookie =
        sample::SignOn(url, U16(user), U16(password), std::chrono::seconds(timeoutSeconds_));
    if (!cookie)
        return "the engine at " + startUrl_ + " refused the password of the user " + Quote(user) +
               " (an engine started by hand takes it from KARVEL_SAMPLE_PASSWORD as it makes its store), "
               "or did not answer within " +
               std::to_string(timeoutSeconds_) + " s";
    // As the engine's own sign-on page sets it: the page reads it for the file streams' session header.
    (void)browser_->Cookies().SetCookie(url, *cookie + u"; Path=/karvel/", platform::CookieJar::Access::Http);
    browser_->Navigate(browser_->Top(), url, false);
    if (!PumpUntil([&] { return Started(); }))
        return "the application did not start within " + std::to_string(timeoutSeconds_) + " s";
    Settle();
    return {};
}

std::string Session::GotoView(std::string_view view) {
    // As the view's tab does, with the tab's address (the web engine keeps the business object's query and
    // current record for a view of the same business object): the view's page loads into the view frame,
    // and its onload tells the application that the layout is there.
    VARIANT done;
    if (std::string fault = Script(u"var view = '" + CKXAxUtil::EscapeJSString(U16(view), true) +
                                       u"'; K_App.GotoView(view, '', K_App.GetPageURL() + "
                                       u"'?ZORCmd=GotoView&ZORView=' + encodeURIComponent(view) + "
                                       u"'&ZORKeepContext=1&ZORNeedContext=false', "
                                       u"top._zorclient._zorcontent._zorview)",
                                   done);
        !fault.empty())
        return fault;
    if (done.vt() != VT_BOOL || done.boolVal() != VARIANT_TRUE)
        return "the application did not go to the view " + Quote(view);
    return {};
}

std::string Session::WaitView(std::string_view view) {
    const std::u16string name = U16(view);
    // A layout the client has given up on (the server did not send it) does not come: the wait ends there.
    const auto layoutFailed = [&] {
        CKXAxApp* application = Application();
        IAxLayoutHandler* layouts = application ? application->GetLayoutHandler() : nullptr;
        return layouts && layouts->GetActiveLayoutName(AxLayoutTypeViewE) == name &&
               layouts->GetActiveLayoutState(AxLayoutTypeViewE) == 0;
    };
    if (!PumpUntil([&] { return MainViewName() == name || layoutFailed(); }))
        return "the view " + Quote(view) + " did not show within " + std::to_string(timeoutSeconds_) +
               " s (the main view is " + Quote(U8(MainViewName())) + ")";
    Settle();
    if (MainViewName() != name) return "the view " + Quote(view) + " did not show: its layout did not load";
    return {};
}

std::string Session::Click(std::string_view appletName, std::string_view controlName) {
    std::string error;
    CKXAxApplet* applet = FindApplet(appletName, error);
    if (!applet) return error;
    CKXAxControl* control = applet->GetControl(U16(controlName));
    if (!control) return "the applet " + Quote(appletName) + " has no control " + Quote(controlName);

    if (IKXJGenCtrl* native = control->GetCtrl()) {
        // A left click in the middle of the field's edit window (the control's own window while it has
        // none), where the user sees it.
        auto& field = static_cast<CKXJGenCtrl&>(*native);
        // A rich-text field takes clicks once its hosted document is there, which may take a while.
        if (field.GetControlTypeCode() == CTRL_RICHTEXT && !PumpUntil([&] { return field.GetRTCDocument(); }))
            return "the rich text of " + Quote(controlName) + " did not load within " +
                   std::to_string(timeoutSeconds_) + " s";
        return ClickAtCentre(field.GetChildWindow() ? field.GetChildWindow() : field.GetControlWindow(),
                             "the control " + Quote(controlName));
    }

    // A custom control is the page's component: a click in the middle of the window it shows.
    if (IKXCustomControl* custom = control->GetCCCtrl()) {
        platform::ComPtr<IOleWindow> window;
        HWND hwnd = nullptr;
        if (FAILED(platform::QueryInterfaceTo(custom, &window)) || FAILED(window->GetWindow(&hwnd)) || !hwnd)
            return "the custom control " + Quote(controlName) + " shows no window";
        return ClickAtCentre(hwnd, "the control " + Quote(controlName));
    }

    // A button is the page's: its link, as the applet drew it, takes the click. Pressing the mouse on the
    // page first takes the keyboard focus into the page, so the field that had it commits its edit.
    // A popup applet's buttons are in the popup window, the browser's second top-level window.
    HWND tab = nullptr;
    const platform::ComPtr<platform::Element> button(
        FindShownElement(*browser_, control->GetInputName() + u"_mb", tab));
    if (!button) return "the button " + Quote(controlName) + " is not on show or not enabled";
    RevealElement(*button);
    platform::SetFocus(tab);
    Settle();
    const HRESULT hr = button->click();
    if (FAILED(hr))
        return "the click on the button " + Quote(controlName) + " failed (" + HResultText(hr) + ")";
    Settle();
    return {};
}

std::string Session::ClickOption(std::string_view appletName, std::string_view controlName,
                                 std::string_view option) {
    std::string error;
    CKXJGenCtrl* field = FieldControl(appletName, controlName, error);
    if (!field) return error;
    // The options are the field's buttons, each showing its caption.
    HWND button = nullptr;
    const std::u16string caption = U16(option);
    platform::EnumChildWindows(field->GetControlWindow(), [&](HWND child) {
        if (platform::GetClassName(child) == u"Button" && platform::GetWindowText(child) == caption)
            button = child;
        return button == nullptr;
    });
    if (!button) return "the control " + Quote(controlName) + " has no option " + Quote(option);
    return ClickAtCentre(button, "the option " + Quote(option));
}

std::string Session::ClickElement(std::string_view id) {
    // The page's own windows too: a report's window shows the engine's page.
    HWND tab = nullptr;
    const platform::ComPtr<platform::Element> element(FindShownElement(*browser_, U16(id), tab));
    if (!element) return "no frame of the page has an element " + Quote(id);
    // The user finds it on the page first.
    RevealElement(*element);
    // As a press on a button of the applets: the keyboard focus goes into the page first, so the field
    // that had it commits its edit.
    platform::SetFocus(tab ? tab : browser_->MainWebBrowser().TabHandle());
    Settle();
    if (const HRESULT hr = element->click(); FAILED(hr))
        return "the click on the element " + Quote(id) + " failed (" + HResultText(hr) + ")";
    Settle();
    return {};
}

std::string Session::ClickAppletMenu(std::string_view appletName) {
    std::string error;
    CKXAxApplet* applet = FindApplet(appletName, error);
    if (!applet) return error;
    // The applet binds the menu object of the element "k_at_m_<id>Ax"; the menu knows its button.
    platform::Element* menuElement = FindElement(browser_->Top(), u"k_at_m_" + applet->GetId() + u"Ax");
    platform::ComPtr<IKXMenu> menu;
    if (!menuElement || FAILED(platform::QueryInterfaceTo(menuElement->HostedObject(), &menu)))
        return "the applet " + Quote(appletName) + " has no menu";
    platform::ComPtr<IDispatch> image;
    platform::ComPtr<IHTMLElement> button;
    if (FAILED(menu->get_img(image.Receive())) || !image || FAILED(image.As(&button)))
        return "the menu of " + Quote(appletName) + " has no button";
    // As a press on the applets' own buttons: the keyboard focus goes into the page first.
    platform::SetFocus(browser_->MainWebBrowser().TabHandle());
    Settle();
    if (const HRESULT hr = button->click(); FAILED(hr))
        return "the click on the menu button of " + Quote(appletName) + " failed (" + HResultText(hr) + ")";
    Settle();
    if (!platform::LastTrackedMenu()) return "the menu button of " + Quote(appletName) + " opened no menu";
    return {};
}

std::string Session::CloseWindow(std::string_view frame) {
    const std::u16string name = U16(frame);
    bool hidden = false;
    for (platform::Window* top : browser_->TopLevelWindows()) {
        // A window the page opened without a name is known to the user by its page's title.
        const bool titled = top->GetDocument() && top->GetDocument()->Title() == name;
        if (top->Name() != name && !titled && !HasFrame(*top, name)) continue;
        const HWND window = top->Host() ? top->Host()->FrameHandle() : nullptr;
        if (!window || !platform::IsWindowVisible(window)) {
            hidden = true;
            continue;
        }
        // A click on the close button of the window's caption.
        RECT button{};
        if (!platform::GetCloseButtonRect(window, &button))
            return "the browser window that shows " + Quote(frame) + " has no close button";
        const POINT centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
        if (platform::WindowFromPoint(centre) != window)
            return "the close button of the browser window that shows " + Quote(frame) + " is covered";
        platform::InjectMouseButton(platform::MouseButton::Left, true, centre);
        platform::InjectMouseButton(platform::MouseButton::Left, false, centre);
        Settle();
        if (platform::IsWindow(window) && platform::IsWindowVisible(window))
            return "the browser window that shows " + Quote(frame) +
                   " stays open after a click on its close button";
        return {};
    }
    return hidden ? "the browser window that shows " + Quote(frame) + " is not on show"
                  : "no browser window shows a frame " + Quote(frame);
}

std::optional<std::u16string> Session::ElementText(std::string_view id) {
    platform::Element* element = FindElement(browser_->Top(), U16(id));
    if (!element) return std::nullopt;
    return element->InnerText();
}

bool Session::ClickInPage(HWND target, POINT point, platform::MouseButton button) {
    Reveal(target, point);
    return ClickAt(target, point, button);
}

void Session::ScrollIntoSight(const std::function<std::optional<Sight>()>& look) {
    // However far the page, a click pages it a view's height: this is far more than any page asks.
    constexpr int kMostClicks = 200;
    for (int click = 0; click < kMostClicks; ++click) {
        const std::optional<Sight> sight = look();
        if (!sight) return;
        const std::optional<POINT> at = sight->view->ScrollClickToward(*sight->frame, sight->area);
        if (!at) return;
        POINT screen = *at;
        platform::ClientToScreen(sight->tab, &screen);
        // A window over the bar (a popup) takes the click: the user cannot scroll there.
        if (platform::WindowFromPoint(screen) != sight->tab) return;
        platform::InjectMouseButton(platform::MouseButton::Left, true, screen);
        platform::InjectMouseButton(platform::MouseButton::Left, false, screen);
        Settle();
    }
}

void Session::RevealElement(platform::Element& element) {
    const platform::ComPtr<platform::Element> held(&element);
    ScrollIntoSight([held]() -> std::optional<Sight> {
        const platform::Document* document = held->OwnerDocument();
        platform::Window* frame = document ? document->ParentWindow() : nullptr;
        platform::WebBrowser* host = frame ? frame->Top().Host() : nullptr;
        platform::PageView* view = host ? host->View() : nullptr;
        const std::optional<RECT> area = view ? view->ElementArea(*held) : std::nullopt;
        if (!area) return std::nullopt;
        return Sight{view, host->TabHandle(), frame, *area};
    });
}

void Session::Reveal(HWND window, std::optional<POINT> point) {
    ScrollIntoSight([this, window, point]() -> std::optional<Sight> {
        if (!platform::IsWindow(window)) return std::nullopt;
        for (platform::Window* top : browser_->TopLevelWindows()) {
            platform::WebBrowser* host = top->Host();
            platform::PageView* view = host ? host->View() : nullptr;
            const HWND tab = host ? host->TabHandle() : nullptr;
            if (!view || !tab || !platform::IsChild(tab, window)) continue;
            const platform::Element* element = view->ControlElementOf(window);
            const platform::Document* document = element ? element->OwnerDocument() : nullptr;
            platform::Window* frame = document ? document->ParentWindow() : nullptr;
            const platform::DocumentPane* pane =
                frame && view->Layout() ? view->Layout()->DocumentOf(*frame) : nullptr;
            if (!pane) return std::nullopt;
            // The part about the point the user means to click, or the whole window.
            RECT area{};
            if (point) {
                POINT at = *point;
                platform::ClientToScreen(window, &at);
                platform::ScreenToClient(tab, &at);
                constexpr int kAbout = 16;
                area = RECT{at.x - kAbout, at.y - kAbout, at.x + kAbout, at.y + kAbout};
            } else {
                platform::GetWindowRect(window, &area);
                platform::MapWindowPoints(nullptr, tab, &area);
            }
            return Sight{view, tab, frame, area};
        }
        return std::nullopt;
    });
}

LRESULT Session::PictureWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_USER) return platform::DefWindowProc(hwnd, message, wParam, lParam);
    auto* session = reinterpret_cast<Session*>(platform::GetWindowLongPtr(hwnd, GWL_USERDATA));
    if (session && session->popupShown_) session->popupShown_();
    return 0;
}

std::string Session::ClickAtCentre(HWND target, const std::string& what) {
    if (!target || !platform::IsWindowVisible(target)) return what + " has no window on show";
    RECT client{};
    platform::GetClientRect(target, &client);
    if (!ClickInPage(target, POINT{client.right / 2, client.bottom / 2}))
        return what + " is covered where the click would go";
    Settle();
    return {};
}

std::string Session::RightClick(std::string_view appletName, std::string_view controlName) {
    std::string error;
    CKXJGenCtrl* field = FieldControl(appletName, controlName, error);
    if (!field) return error;
    // In the middle of the field's edit window (the control's own window while it has none).
    const HWND target = field->GetChildWindow() ? field->GetChildWindow() : field->GetControlWindow();
    if (!target || !platform::IsWindowVisible(target))
        return "the control " + Quote(controlName) + " is not on show";
    RECT client{};
    platform::GetClientRect(target, &client);
    if (!ClickInPage(target, POINT{client.right / 2, client.bottom / 2}, platform::MouseButton::Right))
        return "the control " + Quote(controlName) + " is covered where the click would go";
    Settle();
    return {};
}

std::string Session::ClickDrop(std::string_view appletName, std::string_view controlName) {
    std::string error;
    CKXJGenCtrl* field = FieldControl(appletName, controlName, error);
    if (!field) return error;
    // A textarea's button is the square at the top of its scroll-bar column.
    const RECT button = field->GetControlTypeCode() == CTRL_TEXTAREA ? field->GetEditorButtonRect()
                                                                     : field->GetDropButtonRect();
    if (button.right <= button.left || button.bottom <= button.top)
        return "the control " + Quote(controlName) + " shows no button";
    if (!ClickInPage(field->GetControlWindow(),
                     {(button.left + button.right) / 2, (button.top + button.bottom) / 2}))
        return "the button of " + Quote(controlName) + " is covered where the click would go";
    Settle();
    return {};
}

CKXDatePopup* Session::OpenCalendar(std::string_view appletName, std::string_view controlName, HWND& window,
                                    std::string& error) {
    CKXJGenCtrl* field = FieldControl(appletName, controlName, error);
    if (!field) return nullptr;
    const HWND host = field->GetPopupHostWindow();
    window = host && platform::IsWindowVisible(host) ? platform::GetWindow(host, GW_CHILD) : nullptr;
    if (!field->GetDatePopup() || !window) {
        error = "the control " + Quote(controlName) + " shows no calendar";
        return nullptr;
    }
    return static_cast<CKXDatePopup*>(field->GetDatePopup());
}

std::string Session::ClickCalendar(std::string_view appletName, std::string_view controlName,
                                   std::string_view day) {
    std::string error;
    HWND window = nullptr;
    const CKXDatePopup* calendar = OpenCalendar(appletName, controlName, window, error);
    if (!calendar) return error;
    for (const CKXDatePopup::DayCell& cell : calendar->Cells()) {
        if (std::to_string(cell.day) != day) continue;
        if (!ClickInPage(window,
                         {(cell.rect.left + cell.rect.right) / 2, (cell.rect.top + cell.rect.bottom) / 2}))
            return "the calendar of " + Quote(controlName) + " is covered at the day " + Quote(day);
        Settle();
        return {};
    }
    return "the calendar of " + Quote(controlName) + " shows no day " + Quote(day);
}

std::string Session::ScrollCalendar(std::string_view appletName, std::string_view controlName,
                                    std::string_view entry) {
    std::string error;
    HWND window = nullptr;
    const CKXDatePopup* calendar = OpenCalendar(appletName, controlName, window, error);
    if (!calendar) return error;
    const bool year = !entry.empty() &&
                      std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The title reads month and year, in the order the user's locale writes them.
    const RECT& caption = calendar->TitleText(calendar->MonthFirst() != year ? 1 : 2);
    const std::u16string wanted = U16(entry);
    PopupAction action;
    auto scroller = std::make_shared<HWND>(nullptr);
    action.shown = [scroller, window] {
        platform::EnumThreadWindows(platform::GetWindowThreadProcessId(window), [&](HWND candidate) {
            if (platform::GetClassName(candidate) == u"KarvelDateScroller" &&
                platform::IsWindowVisible(candidate))
                *scroller = candidate;
            return *scroller == nullptr;
        });
        return *scroller != nullptr;
    };
    action.act = [scroller, calendar, wanted]() -> std::string {
        const CKXDateScroll* list = calendar->Scroller();
        for (int row = 0; list && row < list->VisibleRows(); ++row) {
            if (list->RowText(row) != wanted) continue;
            RECT rect{};
            if (platform::SendMessage(list->List(), LB_GETITEMRECT, static_cast<WPARAM>(row),
                                      reinterpret_cast<LPARAM>(&rect)) != LB_ERR &&
                ClickAt(list->List(), {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}))
                return {};
            break;
        }
        // The scroller must close, or its loop would hold the session.
        platform::PostMessage(*scroller, WM_KEYDOWN, VK_ESCAPE, 0);
        return "the date scroller offers no entry " + Quote(U8(wanted)) + " to click";
    };
    PopupAction done;
    if (!ClickArmed(std::move(action), window,
                    {(caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2}, done))
        return "the calendar's title of " + Quote(controlName) + " is covered";
    if (!done.ran) return "the calendar's title of " + Quote(controlName) + " opened no date scroller";
    return done.fault;
}

std::string Session::ClickBar(std::string_view appletName, std::string_view controlName,
                              std::string_view name) {
    std::string error;
    CKXJGenCtrl* field = FieldControl(appletName, controlName, error);
    if (!field) return error;
    if (field->GetControlTypeCode() != CTRL_RICHTEXT)
        return "the control " + Quote(controlName) + " is not a rich-text field";
    const std::u16string wanted = U16(name);
    const std::string what = "the button " + Quote(name) + " of " + Quote(controlName);
    for (const int row : {1, 0}) {
        const CKXAxRTCToolbar* bar = field->GetRTCToolbar(field->GetRTCToolbarRow(row));
        if (!bar || !platform::IsWindowVisible(bar->Window())) continue;
        const std::vector<CKXAxRTCToolbar::Item>& items = bar->Items();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].command == 0 || CKXJGenCtrl::GetRTCTooltip(items[i].command) != wanted) continue;
            RECT button = bar->ItemRect(i);
            if (items[i].style == BTNS_DROPDOWN) button.right -= kDropDownArrowWidth;
            if (!ClickInPage(bar->Window(),
                             POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2}))
                return what + " is covered where the click would go";
            Settle();
            return {};
        }
        // A button or check box of that text before a label of that text, which leads to the next window.
        HWND target = nullptr;
        HWND label = nullptr;
        for (HWND child = platform::GetWindow(bar->Window(), GW_CHILD); child && !target;
             child = platform::GetWindow(child, GW_HWNDNEXT)) {
            if (ShownText(platform::GetWindowText(child)) != wanted) continue;
            if (platform::GetClassName(child) == u"Button") {
                target = child;
            } else if (!label) {
                label = child;
            }
        }
        if (!target && label) target = platform::GetWindow(label, GW_HWNDNEXT);
        if (target) return ClickAtCentre(target, what);
    }
    return "the shown bars of " + Quote(controlName) + " have no button " + Quote(name);
}

CKXJGenCtrl* Session::FieldControl(std::string_view appletName, std::string_view controlName,
                                   std::string& error) {
    CKXAxApplet* applet = FindApplet(appletName, error);
    if (!applet) return nullptr;
    CKXAxControl* control = applet->GetControl(U16(controlName));
    IKXJGenCtrl* native = control ? control->GetCtrl() : nullptr;
    if (!native) {
        error = "the applet " + Quote(appletName) + " has no field control " + Quote(controlName);
        return nullptr;
    }
    return static_cast<CKXJGenCtrl*>(native);
}

std::string Session::Type(std::string_view text) {
    if (!platform::GetFocus()) return "no control has the keyboard focus";
    const KeyCounts before = CountKeys();
    for (char16_t character : U16(text)) {
        if (const std::optional<platform::KeyStroke> stroke = platform::KeyForCharacter(character))
            PressKey(stroke->virtualKey, stroke->shift);
        else
            platform::InjectCharacter(character);
    }
    Settle();
    return KeysNotTaken(before);
}

std::string Session::Key(std::string_view name) {
    const std::optional<KeyChord> chord = ParseKey(name);
    if (!chord) return "unknown key " + Quote(name);
    if (!platform::GetFocus()) return "no control has the keyboard focus";
    const KeyCounts before = CountKeys();
    // The modifiers go down first and up last, as the user's fingers hold them.
    const std::array<std::pair<bool, UINT>, 3> modifiers{
        {{chord->ctrl, VK_CONTROL}, {chord->alt, VK_MENU}, {chord->shift, VK_SHIFT}}};
    for (const auto& [held, key] : modifiers)
        if (held) platform::InjectKey(key, true);
    PressKey(chord->virtualKey, false);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        if (modifier->first) platform::InjectKey(modifier->second, false);
    Settle();
    return KeysNotTaken(before);
}

Session::KeyCounts Session::CountKeys() {
    return {CKXCoCommandManager::KeysSeenByManagers(), CKXCoCommandManager::KeysHeldBackWhileBusy()};
}

std::string Session::KeysNotTaken(const KeyCounts& before) {
    // Keys that pass no command manager reach the page without the application's accelerators, barcode
    // and busy state: Ctrl+S would save nothing, a key for a new record would type into the record on show.
    if (CKXCoCommandManager::KeysSeenByManagers() == before.seen)
        return "no command manager took the keys of the step: the application's keys were off";
    const uint64_t eaten = CKXCoCommandManager::KeysHeldBackWhileBusy() - before.heldBack;
    if (eaten == 0) return {};
    return "the client was busy and ate " + std::to_string(eaten) + (eaten == 1 ? " key" : " keys") +
           " of the step (busy count " + std::to_string(CKXCoCommandManager::BusyCount()) + " after it)";
}

std::string Session::Invoke(std::string_view appletName, std::string_view method) {
    std::string error;
    if (!FindApplet(appletName, error)) return error;
    VARIANT done;
    if (std::string fault =
            Script(u"K_App.GetView('').GetApplet('" + CKXAxUtil::EscapeJSString(U16(appletName), true) +
                       u"').InvokeMethod('" + CKXAxUtil::EscapeJSString(U16(method), true) +
                       u"', K_App.NewPropertySet())",
                   done);
        !fault.empty())
        return fault;
    Settle();
    if (done.vt() == VT_BOOL && done.boolVal() != VARIANT_TRUE)
        return "the applet " + Quote(appletName) + " did not carry out " + Quote(method);
    return {};
}

std::string Session::Expect(std::string_view appletName, std::string_view field, std::string_view value) {
    std::string error;
    CKXAxApplet* applet = FindApplet(appletName, error);
    if (!applet) return error;
    auto* busComp = static_cast<CKXAxBusComp*>(applet->GetBusComp());
    if (!busComp) return "the applet " + Quote(appletName) + " has no business component";
    const std::string held = U8(busComp->GetFieldValue(U16(field)));
    if (held != value) return "the field " + Quote(field) + " holds " + Quote(held) + ", not " + Quote(value);
    return {};
}

std::string Session::ClickTab(std::string_view controlName, std::string_view caption) {
    std::string error;
    CKXCoUINavCtrl* control = NavControl(controlName, error);
    if (!control) return error;
    // The control lays its tabs out as it paints; the user clicks what it shows.
    Settle();
    const std::u16string text = U16(caption);
    NavCtrlItem* item = nullptr;
    bool visible = false;
    for (const auto& [items, lastVisible] :
         {std::pair(&control->GetDisplayedTabs(), control->GetLastVisibleTab()),
          std::pair(&control->GetDisplayedLinks(), control->GetLastVisibleLink())}) {
        for (size_t i = 0; !item && i < items->size(); ++i) {
            if ((*items)[i]->caption != text) continue;
            item = (*items)[i];
            visible = static_cast<int>(i) <= lastVisible;
        }
    }
    if (!item) return "the " + std::string(controlName) + " control shows no tab " + Quote(caption);
    if (!visible || control->GetStyle() == CKXCoUINavCtrl::StyleSelect)
        return PickFromDropDown(*control, text);
    const RECT& rect = item->rect;
    const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    Reveal(control->GetWindow(), centre);
    // The pointer comes to the tab before it presses, and the tab under it shows so (the keyboard goes on
    // from that tab).
    POINT over = centre;
    platform::ClientToScreen(control->GetWindow(), &over);
    platform::InjectMouseMove(over);
    if (!ClickInPage(control->GetWindow(), centre)) {
        POINT point = centre;
        platform::ClientToScreen(control->GetWindow(), &point);
        return "the tab " + Quote(caption) +
               " is covered where the click would go, by a window of the class " +
               Quote(U8(platform::GetClassName(platform::WindowFromPoint(point))));
    }
    Settle();
    return {};
}

std::string Session::ClickTreeItem(std::string_view appletName, std::string_view itemText, bool onButton) {
    std::string error;
    CKXAxApplet* applet = FindApplet(appletName, error);
    if (!applet) return error;
    auto* treeApplet = dynamic_cast<CKXAxTreeApplet*>(applet);
    if (!treeApplet) return "the applet " + Quote(appletName) + " is no tree";
    auto* tree = static_cast<CKXTreeCtrl*>(treeApplet->GetTreeCtrl());
    const HWND window = tree ? tree->GetTreeWindow() : nullptr;
    if (!window || !platform::IsWindowVisible(window))
        return "the tree of " + Quote(appletName) + " is not on show";

    // The items a user sees, from the top down.
    const std::u16string wanted = U16(itemText);
    HTREEITEM item = platform::TreeView_GetRoot(window);
    while (item && TreeItemText(window, item) != wanted)
        item = platform::TreeView_GetNextVisible(window, item);
    if (!item) return "the tree of " + Quote(appletName) + " shows no item " + Quote(itemText);
    RECT rect{};
    if (!platform::TreeView_GetItemRect(window, item, &rect, true))
        return "the item " + Quote(itemText) + " is scrolled out of the tree";
    POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    if (onButton) {
        // The button sits in the middle of the indent before the item's level.
        int depth = 0;
        for (HTREEITEM up = platform::TreeView_GetParent(window, item); up;
             up = platform::TreeView_GetParent(window, up))
            ++depth;
        const int indent = platform::TreeView_GetIndent(window);
        point.x = indent * (depth + 1) - indent / 2;
    }
    if (!ClickInPage(window, point))
        return "the item " + Quote(itemText) + " is covered where the click would go";
    Settle();
    return {};
}

std::vector<std::u16string> Session::ThreadLinks() { return LinkTexts(browser_->Top(), u"k_tb_"); }

std::string Session::ClickThread(std::string_view caption) {
    // The ellipsis before the crumbs that give way leads to them.
    if (platform::Element* more = FindElement(browser_->Top(), u"k_tb_more");
        more && more->TextContent() == U16(caption))
        return ClickElementLink(*more, caption, "the thread bar");
    return ClickLink(u"k_tb_", caption, "the thread bar");
}

std::string Session::OpenMenu(std::string_view caption) {
    return ClickLink(u"k_menu_", caption, "the menu bar");
}

std::string Session::ClickToolbar(std::string_view caption) {
    const std::vector<std::u16string> buttons = LinkTexts(browser_->Top(), u"k_tbi_");
    const auto found = std::find(buttons.begin(), buttons.end(), U16(caption));
    if (found != buttons.end()) {
        const platform::Element* button = FindElement(
            browser_->Top(), u"k_tbi_" + platform::ToU16(static_cast<int64_t>(found - buttons.begin())));
        if (button->Attribute(u"class").value_or(u"").find(u"toolbar-item-disabled") != std::u16string::npos)
            return "the toolbar's button " + Quote(caption) + " is disabled";
    }
    return ClickLink(u"k_tbi_", caption, "the toolbar");
}

std::string Session::ClickMenu(std::string_view caption) {
    const std::optional<platform::TrackedMenu> open = platform::LastTrackedMenu();
    if (!open) return "no menu is open";
    const std::optional<std::pair<HMENU, UINT>> item = FindMenuItem(open->menu, U16(caption));
    if (!item) return "the menu has no item " + Quote(caption);
    MENUITEMINFO state;
    state.fMask = MIIM_STATE;
    if (platform::GetMenuItemInfo(item->first, item->second, true, &state) &&
        (state.fState & MFS_GRAYED) == MFS_GRAYED)
        return "the menu item " + Quote(caption) + " is disabled";
    if (!platform::ChooseTrackedMenuItem(item->first, item->second))
        return "the menu item " + Quote(caption) + " could not be chosen";
    platform::ForgetTrackedMenu();
    Settle();
    return {};
}

std::vector<std::u16string> Session::MenuItems() {
    std::vector<std::u16string> texts;
    const std::optional<platform::TrackedMenu> open = platform::LastTrackedMenu();
    const int count = open ? platform::GetMenuItemCount(open->menu) : 0;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO item;
        item.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
        if (!platform::GetMenuItemInfo(open->menu, static_cast<UINT>(i), true, &item)) continue;
        if (item.fType & MFT_SEPARATOR)
            texts.emplace_back(u"-");
        else
            texts.push_back((item.fState & MFS_GRAYED) == MFS_GRAYED ? u"(" + item.text + u")" : item.text);
    }
    return texts;
}

std::string Session::ClickLink(std::u16string_view prefix, std::string_view caption, std::string_view what) {
    const std::vector<std::u16string> links = LinkTexts(browser_->Top(), prefix);
    const auto found = std::find(links.begin(), links.end(), U16(caption));
    if (found == links.end()) return std::string(what) + " shows no " + Quote(caption);
    return ClickElementLink(
        *FindElement(browser_->Top(),
                     std::u16string(prefix) + platform::ToU16(static_cast<int64_t>(found - links.begin()))),
        caption, what);
}

std::string Session::ClickElementLink(platform::Element& link, std::string_view caption,
                                      std::string_view what) {
    // The user clicks only what the page shows.
    if (const platform::ElementLayout& place = link.CurrentLayout();
        place.offsetWidth <= 0 || place.offsetHeight <= 0)
        return std::string(what) + " keeps " + Quote(caption) + " out of sight";
    // The press takes the keyboard focus into the page, as a real click does.
    platform::SetFocus(browser_->MainWebBrowser().TabHandle());
    Settle();
    const HRESULT hr = link.click();
    if (FAILED(hr)) return "the click on " + Quote(caption) + " failed (" + HResultText(hr) + ")";
    Settle();
    return {};
}

CKXCoUINavCtrl* Session::NavControl(std::string_view control, std::string& error) {
    const auto known = std::find_if(kNavControls.begin(), kNavControls.end(),
                                    [&](const auto& entry) { return entry.first == control; });
    std::u16string id;
    if (known != kNavControls.end()) {
        id = known->second;
    } else if (std::string ignored; CKXAxApplet* applet = FindApplet(control, ignored)) {
        // A list applet's alphabet tabs are named by their applet.
        id = u"k_altb_" + applet->GetId();
    } else {
        error = "no navigation control is called " + Quote(control) +
                " (screen, view, sub-view, picker, or a list applet of the view for its alphabet tabs)";
        return nullptr;
    }
    platform::Element* element = FindElement(browser_->Top(), id);
    platform::ComPtr<IKXNavCtrl> native;
    if (!element || FAILED(platform::QueryInterfaceTo(element->HostedObject(), &native))) {
        error = "the page shows no " + std::string(control) + " navigation control";
        return nullptr;
    }
    auto* found = static_cast<CKXCoUINavCtrl*>(native.Get());
    if (!found->GetWindow() || !platform::IsWindowVisible(found->GetWindow())) {
        error = "the " + std::string(control) + " navigation control has no window on show";
        return nullptr;
    }
    return found;
}

std::string Session::PickFromDropDown(CKXCoUINavCtrl& control, std::u16string_view caption) {
    // The select box opens its list from anywhere on it; a tab row from its drop arrow, a link row from
    // its more button.
    RECT opener{};
    platform::GetClientRect(control.GetWindow(), &opener);
    if (control.GetStyle() != CKXCoUINavCtrl::StyleSelect) {
        const auto& links = control.GetDisplayedLinks();
        const bool link = std::any_of(links.begin(), links.end(),
                                      [&](const NavCtrlItem* item) { return item->caption == caption; });
        opener = link ? control.GetMoreButtonRect() : control.GetDropArrowRect();
    }
    PopupAction action;
    action.shown = [&control] {
        const CKXAxNavDrop* list = control.GetDropList();
        return list && list->GetChildWindow() && platform::IsWindowVisible(list->GetPopupWindow());
    };
    // The entry of the caption, where the list shows it.
    const auto entryPoint = [&control, caption]() -> std::optional<POINT> {
        const CKXAxNavDrop& list = *control.GetDropList();
        const std::vector<NavCtrlItem*>& entries = list.GetEntries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i]->caption != caption) continue;
            RECT rect{};
            if (platform::SendMessage(list.GetChildWindow(), LB_GETITEMRECT, i,
                                      reinterpret_cast<LPARAM>(&rect)) == LB_ERR)
                return std::nullopt;
            return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        }
        return std::nullopt;
    };
    // The user's pointer comes to the entry before it clicks.
    action.approach = [&control, entryPoint] {
        if (std::optional<POINT> at = entryPoint()) {
            platform::ClientToScreen(control.GetDropList()->GetChildWindow(), &*at);
            platform::InjectMouseMove(*at);
        }
    };
    action.act = [&control, caption, entryPoint]() -> std::string {
        const CKXAxNavDrop& list = *control.GetDropList();
        if (const std::optional<POINT> at = entryPoint(); at && ClickAt(list.GetChildWindow(), *at))
            return {};
        // The list must close, or its loop would hold the session.
        platform::PostMessage(list.GetPopupWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
        return "the drop-down list offers no entry " + Quote(U8(caption)) + " to click";
    };
    PopupAction done;
    if (!ClickArmed(std::move(action), control.GetWindow(),
                    {(opener.left + opener.right) / 2, (opener.top + opener.bottom) / 2}, done))
        return "the navigation control is covered where its drop-down opens";
    if (!done.ran) return "the navigation control opened no drop-down list";
    return done.fault;
}

bool Session::ClickArmed(PopupAction action, HWND target, POINT point, PopupAction& done) {
    // The page scrolls to the point before the popup's timer is armed: the timer falls due every few
    // milliseconds, so no wait for a quiet page ends while it runs, and scrolling under it would spend the
    // step's whole time and leave the click queued for a later step, whose popup nobody would answer.
    Reveal(target, point);
    popupAction_ = std::move(action);
    armedSession = this;
    const UINT_PTR timer = platform::SetTimer(nullptr, 0, 10, &Session::PopupTimer);
    const bool clicked = ClickAt(target, point);
    if (clicked) Settle();
    (void)platform::KillTimer(nullptr, timer);
    armedSession = nullptr;
    done = std::move(*popupAction_);
    popupAction_.reset();
    return clicked;
}

void Session::PopupTimer(HWND, UINT, UINT_PTR id, DWORD) {
    Session* session = armedSession;
    if (!session || !session->popupAction_ || session->popupAction_->ran) {
        (void)platform::KillTimer(nullptr, id);
        return;
    }
    PopupAction& action = *session->popupAction_;
    if (!action.shown()) return;
    (void)platform::KillTimer(nullptr, id);
    action.ran = true;
    if (action.approach) {
        action.approach();
        // The popup's own loop would take the pointer's moves only after this: they are taken now, and no
        // more than they.
        MSG message;
        while (platform::PeekMessage(&message, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
        }
    }
    if (session->popupShown_) session->popupShown_();
    action.fault = action.act();
}

std::string Session::RunQuery(std::string_view query) {
    platform::Element* box = FindElement(browser_->Top(), u"k_pdq");
    platform::ComPtr<IKXJGenCtrl> native;
    if (!box || !box->HostedObject() || FAILED(platform::QueryInterfaceTo(box->HostedObject(), &native)))
        return "the view has no query box";
    return ChooseInBox(*native.Get(), "the query box", query);
}

std::string Session::Toggle(std::string_view appletName, std::string_view choice) {
    std::string error;
    CKXAxApplet* applet = FindApplet(appletName, error);
    if (!applet) return error;
    IKXJGenCtrl* native = applet->GetToggleControl();
    if (!native) return "the applet " + Quote(appletName) + " has no toggle";
    return ChooseInBox(*native, "the toggle of " + Quote(appletName), choice);
}

std::string Session::ChooseInBox(IKXJGenCtrl& native, const std::string& what, std::string_view choice) {
    auto& field = static_cast<CKXJGenCtrl&>(native);
    // The list opens from the box's drop button.
    const HWND target = field.GetControlWindow();
    const RECT& button = field.GetDropButtonRect();
    if (!target || !platform::IsWindowVisible(target) || button.right <= button.left)
        return what + " shows no drop button";
    if (!ClickInPage(target, POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2}))
        return what + " is covered where the click would go";
    Settle();

    const HWND list = field.GetDropListWindow();
    if (!list || !platform::IsWindowVisible(list)) return what + " opened no list";
    const std::u16string wanted = U16(choice);
    const auto count = static_cast<int>(platform::SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char16_t text[256] = {};
        const auto length = platform::SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0 || length >= static_cast<LRESULT>(std::size(text))) continue;
        platform::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        if (wanted != text) continue;
        RECT item{};
        platform::SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        if (!ClickInPage(list, POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2}))
            return Quote(choice) + " is out of sight in the list of " + what;
        Settle();
        return {};
    }
    return what + " offers no " + Quote(choice);
}

std::string Session::ClickCell(std::string_view applet, std::string_view row, std::string_view control) {
    std::string error;
    const std::optional<POINT> point = CellPoint(applet, row, control, error);
    if (!point) return error;
    // A click of its own, never the second of a double click on the cell clicked last.
    WaitOutDoubleClick(*point);
    Press(*point);
    platform::InjectMouseButton(platform::MouseButton::Left, false, *point);
    Settle();
    return {};
}

std::string Session::RightClickCell(std::string_view applet, std::string_view row, std::string_view control) {
    std::string error;
    const std::optional<POINT> point = CellPoint(applet, row, control, error);
    if (!point) return error;
    platform::InjectMouseButton(platform::MouseButton::Right, true, *point);
    platform::InjectMouseButton(platform::MouseButton::Right, false, *point);
    Settle();
    return {};
}

std::string Session::ClickNode(std::string_view applet, std::string_view row) {
    std::string error;
    std::optional<POINT> point = CellPoint(applet, row, {}, error);
    if (!point) return error;
    CKXBriskList* list = FindList(applet, error);
    const KXListRow& shown = list->Rows()[static_cast<size_t>(*platform::ParseInt32(U16(row)) - 1)];
    const KXListCell& cell = shown.cells.at(0);
    if (!shown.hierarchy.hasChildren || cell.textWidth <= 0 || cell.textX - list->Columns()[0].x < kNodeWidth)
        return "row " + std::string(row) + " of " + Quote(applet) + " shows no node button";
    // The node button is the last picture before the text, which the point was on.
    point->x -= 2 + kNodeWidth / 2;
    WaitOutDoubleClick(*point);
    Press(*point);
    platform::InjectMouseButton(platform::MouseButton::Left, false, *point);
    Settle();
    return {};
}

std::string Session::ClickHeading(std::string_view applet, std::string_view control) {
    std::string error;
    CKXBriskList* list = nullptr;
    const std::optional<POINT> point = HeadingPoint(applet, control, false, list, error);
    if (!point) return error;
    Press(*point);
    platform::InjectMouseButton(platform::MouseButton::Left, false, *point);
    // A heading's click counts once no second click has come within the double-click time.
    const int64_t due = NowNs() + int64_t{platform::GetDoubleClickTime()} * kNsPerMs;
    (void)PumpUntil([&] { return NowNs() >= due; });
    Settle();
    return {};
}

std::string Session::DoubleClickHeading(std::string_view applet, std::string_view control) {
    std::string error;
    CKXBriskList* list = nullptr;
    const std::optional<POINT> point = HeadingPoint(applet, control, false, list, error);
    if (!point) return error;
    for (int click = 0; click < 2; ++click) {
        Press(*point);
        platform::InjectMouseButton(platform::MouseButton::Left, false, *point);
    }
    Settle();
    return {};
}

std::optional<POINT> Session::HeadingPoint(std::string_view applet, std::string_view control, bool edge,
                                           CKXBriskList*& list, std::string& error) {
    list = FindList(applet, error);
    if (!list) return std::nullopt;
    const std::optional<size_t> index = ColumnOf(*FindApplet(applet, error), *list, control);
    if (!index) {
        error = "the list of " + Quote(applet) + " has no column " + Quote(control);
        return std::nullopt;
    }
    const KXListColumn& heading = list->Columns()[*index];
    POINT point{edge ? heading.x + heading.width : heading.x + heading.width / 2,
                list->GetGridTop() + list->GetHeaderHeight() / 2};
    Reveal(list->GetControlWindow(), point);
    platform::ClientToScreen(list->GetControlWindow(), &point);
    if (platform::WindowFromPoint(point) != list->GetControlWindow()) {
        error = "the heading " + Quote(control) + " is not on show";
        return std::nullopt;
    }
    return point;
}

std::string Session::DragHeading(std::string_view applet, std::string_view control, std::string_view target) {
    std::string error;
    CKXBriskList* list = nullptr;
    const std::optional<POINT> start = HeadingPoint(applet, control, false, list, error);
    if (!start) return error;
    const std::optional<POINT> drop = HeadingPoint(applet, target, false, list, error);
    if (!drop) return error;
    WaitOutDoubleClick(*start);
    Press(*start);
    platform::InjectMouseMove(*drop);
    platform::InjectMouseButton(platform::MouseButton::Left, false, *drop);
    Settle();
    if (platform::GetCapture()) return "the drag left the mouse captured";
    return {};
}

std::string Session::DragHeadingEdge(std::string_view applet, std::string_view control,
                                     std::string_view width) {
    const std::optional<int32_t> wanted = platform::ParseInt32(U16(width));
    if (!wanted || *wanted < 1) return Quote(width) + " is no width in pixels";
    std::string error;
    CKXBriskList* list = nullptr;
    const std::optional<POINT> edge = HeadingPoint(applet, control, true, list, error);
    if (!edge) return error;
    const std::optional<size_t> index = ColumnOf(*FindApplet(applet, error), *list, control);
    // The edge goes to where the column is to end.
    const POINT release{edge->x + (*wanted - list->Columns()[*index].width), edge->y};
    WaitOutDoubleClick(*edge);
    Press(*edge);
    platform::InjectMouseMove(release);
    platform::InjectMouseButton(platform::MouseButton::Left, false, release);
    Settle();
    if (platform::GetCapture()) return "the drag left the mouse captured";
    return {};
}

std::string Session::DragRow(std::string_view applet, std::string_view row, std::string_view target,
                             bool cancel) {
    std::string error;
    const std::optional<POINT> start = CellPoint(applet, row, {}, error);
    if (!start) return error;
    CKXBriskList* over = FindList(target, error);
    if (!over) return error;
    // Into the target's first row, below its headings.
    POINT drop{40, over->GetGridTop() + over->GetHeaderHeight() + 10};
    platform::ClientToScreen(over->GetControlWindow(), &drop);
    if (platform::WindowFromPoint(drop) != over->GetControlWindow())
        return "the list of " + Quote(target) + " is not on show";
    DragTo(*start, drop, cancel);
    if (platform::GetCapture()) return "the drag left the mouse captured";
    return {};
}

void Session::DragTo(POINT start, POINT drop, bool cancel) {
    WaitOutDoubleClick(start);
    // The whole gesture is queued before any of it is handled: the drag's own loop, which starts on the
    // first move past the drag distance, takes the rest of it as the user's hand gives it.
    Press(start);
    platform::InjectMouseMove({start.x + 6, start.y});
    platform::InjectMouseMove(drop);
    if (cancel) PressKey(VK_ESCAPE, false);
    platform::InjectMouseButton(platform::MouseButton::Left, false, drop);
    Settle();
}

std::string Session::DragRowOut(std::string_view applet, std::string_view row) {
    std::string error;
    const std::optional<POINT> start = CellPoint(applet, row, {}, error);
    if (!start) return error;
    desktop_.SetFolder(saveFolder_ / "desktop");
    desktop_.ForgetDrop();
    if (!desktop_.Show(true)) return "the desktop's window cannot be made";
    // Onto the desktop in the screen's far corner, beside the browser's window.
    const POINT drop{platform::GetSystemMetrics(SM_CXSCREEN) - 20,
                     platform::GetSystemMetrics(SM_CYSCREEN) - 20};
    const bool bare = platform::WindowFromPoint(drop) == desktop_.Window();
    if (bare) DragTo(*start, drop, false);
    (void)desktop_.Show(false);
    if (!bare) return "a window covers the desktop where the row would be dropped";
    if (platform::GetCapture()) return "the drag left the mouse captured";
    const std::optional<Desktop::Drop>& dropped = desktop_.LastDrop();
    if (!dropped) return "the desktop was given nothing";
    if (dropped->files.empty()) return "the drop on the desktop wrote no file: " + dropped->fault;
    return {};
}

std::string Session::DropFile(std::string_view applet, std::string_view path) {
    std::string error;
    CKXBriskList* over = FindList(applet, error);
    if (!over) return error;
    const std::u16string file = PathIn(pickFolder_, path);
    if (!std::filesystem::is_regular_file(U8(file))) return "there is no file " + Quote(U8(file));
    POINT drop{40, over->GetGridTop() + over->GetHeaderHeight() + 10};
    Reveal(over->GetControlWindow(), drop);
    platform::ClientToScreen(over->GetControlWindow(), &drop);
    // A cell's editor open there is the list's own.
    const HWND under = platform::WindowFromPoint(drop);
    if (under != over->GetControlWindow() && !platform::IsChild(over->GetControlWindow(), under))
        return "the list of " + Quote(applet) + " is not on show";
    if (!desktop_.Show(true)) return "the desktop's window cannot be made";
    // The file lies in the screen's far corner, beside the browser's window.
    const POINT start{platform::GetSystemMetrics(SM_CXSCREEN) - 20,
                      platform::GetSystemMetrics(SM_CYSCREEN) - 20};
    if (platform::WindowFromPoint(start) != desktop_.Window()) {
        (void)desktop_.Show(false);
        return "a window covers the desktop where the file lies";
    }
    // The desktop takes the press on the file before its drag starts; the rest of the gesture waits in the
    // queue for the drag's loop.
    platform::InjectMouseButton(platform::MouseButton::Left, true, start);
    const bool pressed = PumpUntil([] { return platform::GetKeyState(VK_LBUTTON) < 0; });
    platform::InjectMouseMove({start.x - 6, start.y});
    platform::InjectMouseMove(drop);
    platform::InjectMouseButton(platform::MouseButton::Left, false, drop);
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result = pressed ? desktop_.DragFiles({file}, &effect) : E_FAIL;
    (void)desktop_.Show(false);
    Settle();
    if (!pressed) return "the desktop did not take the press on the file";
    if (platform::GetCapture()) return "the drag left the mouse captured";
    if (result != DRAGDROP_S_DROP || effect == DROPEFFECT_NONE)
        return "the list of " + Quote(applet) + " did not take the file";
    return {};
}

std::string Session::ExpectDesktopFile(std::string_view name, std::string_view text) {
    const std::optional<Desktop::Drop>& dropped = desktop_.LastDrop();
    if (!dropped) return "nothing was dropped on the desktop";
    std::string names;
    for (const std::filesystem::path& file : dropped->files) {
        if (file.filename().string() != name) {
            names += (names.empty() ? "" : ", ") + Quote(file.filename().string());
            continue;
        }
        return FileHolds(file, text, "the desktop's file " + Quote(name));
    }
    return "the drop on the desktop wrote no file " + Quote(name) +
           (names.empty() ? "" : "; it wrote " + names);
}

std::string Session::SetPrintBackground(std::string_view onOff) {
    if (onOff != "on" && onOff != "off") return Quote(onOff) + " is neither on nor off";
    DescribePrintBackground(onOff == "on" ? u"yes" : u"no");
    return {};
}

std::string Session::SetTablet(std::string_view onOff) {
    if (onOff != "on" && onOff != "off") return Quote(onOff) + " is neither on nor off";
    backend_.SetSystemMetric(SM_TABLETPC, onOff == "on" ? 1 : 0);
    return {};
}

std::string Session::ExpectInputScope(std::string_view applet, std::string_view control,
                                      std::string_view scope) {
    const std::optional<int32_t> wanted = platform::ParseInt32(U16(scope));
    if (!wanted || *wanted < 0) return Quote(scope) + " is no input scope";
    std::string error;
    CKXJGenCtrl* field = FieldControl(applet, control, error);
    if (!field) return error;
    const HWND edit = field->GetChildWindow();
    if (!edit) return "the field " + Quote(control) + " has no edit window";
    const int32_t given = platform::GetInputScope(edit);
    if (given != *wanted)
        return "the edit window of " + Quote(control) + " has the input scope " + std::to_string(given) +
               ", not " + std::string(scope);
    return {};
}

std::string Session::AnswerOpenFile(std::string_view path) {
    answers_.openFile = PathIn(pickFolder_, path);
    return {};
}

std::string Session::ExpectOpened(std::string_view text) {
    const std::optional<std::u16string> path = desktop_.LastOpened();
    if (!path) return "the client asked the desktop to open no document";
    return FileHolds(std::filesystem::path(U8(*path)), text, "the document " + Quote(U8(*path)));
}

std::string Session::EditOpened(std::string_view text) {
    const std::optional<std::u16string> path = desktop_.LastOpened();
    if (!path) return "the client asked the desktop to open no document";
    const std::filesystem::path file(U8(*path));
    std::error_code error;
    const std::filesystem::file_time_type opened = std::filesystem::last_write_time(file, error);
    if (error) return "the document " + Quote(U8(*path)) + " cannot be read: " + error.message();
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        if (!(out << text) || !out.flush()) return "the document " + Quote(U8(*path)) + " cannot be written";
    }
    std::filesystem::last_write_time(file, opened + std::chrono::minutes(1), error);
    if (error) return "the document " + Quote(U8(*path)) + " keeps its time: " + error.message();
    return {};
}

std::string Session::AnswerSaveFile(std::string_view path) {
    answers_.saveFile = PathIn(saveFolder_, path);
    return {};
}

std::string Session::AnswerDialog(std::string_view button) {
    answers_.buttons.push_back(U16(button));
    return {};
}

std::string Session::TypeInDialog(std::string_view text) {
    answers_.typed = U16(text);
    return {};
}

std::string Session::BrowserHistory(int delta) {
    if (!browser_->TraverseHistory(delta))
        return delta < 0 ? "the browser has no page to go back to"
                         : "the browser has no page to go forward to";
    Settle();
    return {};
}

std::string Session::EnterAddress(std::string_view address) {
    browser_->EnterAddress(U16(address));
    Settle();
    return {};
}

std::string Session::ExpectAddress(std::string_view text) {
    platform::Document* document = browser_->Top().GetDocument();
    const std::u16string shown = document ? document->Url() : std::u16string();
    if (shown.find(U16(text)) == std::u16string::npos)
        return "the browser shows " + Quote(platform::ToUtf8(shown)) + ", not an address holding " +
               Quote(text);
    return {};
}

std::string Session::RestMouse(POINT screen, std::string_view tip) {
    // Two moves: the first may only give the window the tool the second rests on.
    platform::InjectMouseMove({screen.x - 1, screen.y});
    platform::InjectMouseMove(screen);
    Settle();
    std::u16string shown;
    platform::EnumChildWindows(nullptr, [&](HWND hwnd) {
        if (platform::GetClassName(hwnd) == platform::TOOLTIPS_CLASS && platform::IsWindowVisible(hwnd))
            shown = platform::GetWindowText(hwnd);
        return shown.empty();
    });
    if (shown != U16(tip))
        return shown.empty() ? "no tooltip shows"
                             : "the tooltip reads " + Quote(platform::ToUtf8(shown)) + ", not " + Quote(tip);
    return {};
}

std::string Session::HoverHeading(std::string_view applet, std::string_view control, std::string_view tip) {
    std::string error;
    CKXBriskList* list = nullptr;
    const std::optional<POINT> point = HeadingPoint(applet, control, false, list, error);
    if (!point) return error;
    return RestMouse(*point, tip);
}

std::string Session::HoverCell(std::string_view applet, std::string_view row, std::string_view control,
                               std::string_view tip) {
    std::string error;
    const std::optional<POINT> point = CellPoint(applet, row, control, error);
    if (!point) return error;
    return RestMouse(*point, tip);
}

std::string Session::ClickScroll(std::string_view applet, std::string_view part) {
    std::string error;
    CKXBriskList* list = FindList(applet, error);
    if (!list) return error;
    const HWND grid = list->GetControlWindow();
    const bool vertical = part == "Up" || part == "Down";
    HWND target = nullptr;
    if (part == "PageUp" || part == "PageDown") {
        target =
            platform::GetDlgItem(grid, static_cast<int>(part == "PageUp" ? kListPageUpId : kListPageDownId));
    } else if (vertical || part == "Left" || part == "Right") {
        platform::EnumChildWindows(grid, [&](HWND hwnd) {
            if (platform::GetParent(hwnd) == grid && platform::GetClassName(hwnd) == u"ScrollBar" &&
                ((platform::GetWindowLongPtr(hwnd, GWL_STYLE) & SBS_VERT) != 0) == vertical)
                target = hwnd;
            return target == nullptr;
        });
    } else {
        return Quote(part) + " is no part of a list's scroll bars (PageUp, PageDown, Up, Down, Left, Right)";
    }
    const std::string what = "the " + std::string(part) + " part of the scroll bars of " + Quote(applet);
    if (!target || !platform::IsWindowVisible(target)) return what + " is not on show";
    RECT client{};
    platform::GetClientRect(target, &client);
    // The arrows are squares at the bar's ends.
    POINT point{client.right / 2, client.bottom / 2};
    if (part == "Up") point.y = client.right / 2;
    if (part == "Down") point.y = client.bottom - client.right / 2;
    if (part == "Left") point.x = client.bottom / 2;
    if (part == "Right") point.x = client.right - client.bottom / 2;
    if (!ClickInPage(target, point)) return what + " is covered where the click would go";
    Settle();
    return {};
}

std::string Session::OpenTaskPane() {
    VARIANT shown;
    if (std::string fault = Script(u"top.ZORShowTaskPane(true)", shown); !fault.empty()) return fault;
    if (!PumpUntil([&] {
            KXCoTaskPane* pane = TaskPane();
            return pane && pane->GetMode() != KXCoTaskPane::ModeNothing;
        }))
        return "the task pane did not show its content within " + std::to_string(timeoutSeconds_) + " s";
    Settle();
    return {};
}

std::string Session::ClickPaneItem(std::string_view itemText, bool twice) {
    KXCoTaskPane* pane = TaskPane();
    const HWND tree = pane ? pane->GetTreeWindow() : nullptr;
    if (!tree || !platform::IsWindowVisible(tree)) return "the task pane is not on show";
    const std::u16string wanted = U16(itemText);
    HTREEITEM item = platform::TreeView_GetFirstVisible(tree);
    while (item && TreeItemText(tree, item) != wanted)
        item = platform::TreeView_GetNextVisible(tree, item);
    if (!item) return "the task pane shows no item " + Quote(itemText);
    // On the item's text: the indent before it takes no click.
    RECT label{};
    if (!platform::TreeView_GetItemRect(tree, item, &label, true))
        return "the item " + Quote(itemText) + " is scrolled out of the pane";
    const POINT point{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    if (!ClickInPage(tree, point) || (twice && !ClickInPage(tree, point)))
        return "the item " + Quote(itemText) + " is covered where the click would go";
    Settle();
    return {};
}

std::string Session::SignOff() {
    VARIANT done;
    if (std::string fault = Script(u"K_App.InvokeMethod('Logoff', null)", done); !fault.empty()) return fault;
    // The top window goes to the engine's log-off address, which answers with its sign-on page.
    if (!PumpUntil([&] {
            platform::Document* document = browser_->Top().GetDocument();
            return document && document->GetElementById(u"K_App") == nullptr && !AppFrame() &&
                   document->Url().find(u"ZORCmd=Logoff") != std::u16string::npos;
        }))
        return "the page did not sign off within " + std::to_string(timeoutSeconds_) + " s";
    Settle();
    return {};
}

void Session::SetFileFolders(std::filesystem::path from, std::filesystem::path to) {
    pickFolder_ = std::move(from);
    saveFolder_ = std::move(to);
}

void Session::ActInDialog(HWND dialog) {
    if (dialogUser_) {
        dialogUser_(dialog);
        return;
    }
    // A request that outlasts the cancel time-out brings the cancel dialog, from the cancel administration's
    // thread. A step that waits for it arms its button; unasked, it says only that the machine is slow just
    // now, so the user waits and leaves the armed answers for the dialogs they were meant for: the dialog
    // closes itself when the answer comes.
    if (platform::GetCurrentThreadId() != thread_ && !answers_.typed && !ArmedButtonOf(dialog)) return;
    const std::u16string caption = platform::GetWindowText(dialog);
    // The user looks at the dialog before answering it. A dialog of another thread (the cancel dialog)
    // paints on its own thread, and the session's thread, which waits for the request the dialog is about,
    // takes the picture meanwhile.
    if (platform::GetCurrentThreadId() == thread_) {
        if (popupShown_) popupShown_();
    } else {
        platform::UpdateWindow(dialog);
        platform::EnumChildWindows(dialog, [](HWND child) {
            platform::UpdateWindow(child);
            return true;
        });
        (void)platform::SendMessage(pictureWindow_, WM_USER, 0, 0);
    }
    if (const std::optional<std::u16string> typed = std::exchange(answers_.typed, std::nullopt)) {
        if (std::string fault = TypeIntoEditBox(dialog, *typed); !fault.empty()) {
            answers_.unanswered = fault;
            (void)platform::EndDialog(dialog, IDCANCEL);
            return;
        }
    }
    std::optional<std::u16string> wanted = TakeButton();
    HWND pressed = nullptr;
    while (wanted) {
        pressed = nullptr;
        platform::EnumChildWindows(dialog, [&](HWND child) {
            if (ShownText(platform::GetWindowText(child)) != *wanted) return true;
            pressed = child;
            return false;
        });
        if (!pressed || !platform::IsWindowEnabled(pressed)) break;
        const auto command = static_cast<WPARAM>(platform::GetDlgCtrlID(pressed));
        if (answers_.buttons.empty()) {
            (void)platform::PostMessage(dialog, WM_COMMAND, command, 0);
            return;
        }
        // More buttons are armed: this press is handled now, and the next goes to the dialog while it
        // stays open.
        (void)platform::SendMessage(dialog, WM_COMMAND, command, 0);
        if (!platform::IsWindow(dialog) || !platform::IsWindowVisible(dialog)) return;
        wanted = TakeButton();
    }
    answers_.unanswered =
        !wanted ? "the client showed the dialog " + Quote(U8(caption)) + "; no step answered it"
        : pressed
            ? "the button " + Quote(U8(*wanted)) + " of the dialog " + Quote(U8(caption)) + " is not enabled"
            : "the dialog " + Quote(U8(caption)) + " has no button " + Quote(U8(*wanted));
    (void)platform::EndDialog(dialog, IDCANCEL);
}

bool Session::ArmedButtonOf(HWND dialog) const {
    if (answers_.buttons.empty()) return false;
    bool found = false;
    platform::EnumChildWindows(dialog, [&](HWND child) {
        found = ShownText(platform::GetWindowText(child)) == answers_.buttons.front();
        return !found;
    });
    return found;
}

std::optional<std::u16string> Session::TakeButton() {
    if (answers_.buttons.empty()) return std::nullopt;
    std::u16string button = std::move(answers_.buttons.front());
    answers_.buttons.pop_front();
    return button;
}

int Session::ActInMessageBox(const platform::MessageBoxRequest& box) {
    if (messageBoxUser_ && answers_.buttons.empty()) return messageBoxUser_(box);
    // The words on a box's buttons, by the id each answers.
    static constexpr std::pair<int, std::u16string_view> kButtonTexts[] = {
        {IDOK, u"OK"},       {IDCANCEL, u"Cancel"},      {IDABORT, u"Abort"},
        {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"},      {IDYES, u"Yes"},
        {IDNO, u"No"},       {IDTRYAGAIN, u"Try Again"}, {IDCONTINUE, u"Continue"}};
    const std::optional<std::u16string> wanted = TakeButton();
    if (wanted) {
        for (const int button : platform::MessageBoxButtons(box.type)) {
            const auto named =
                std::ranges::find(kButtonTexts, button, &std::pair<int, std::u16string_view>::first);
            if (named != std::end(kButtonTexts) && named->second == *wanted) return button;
        }
    }
    // What the client tells the user unasked is what went wrong, whatever the step itself answered.
    answers_.unanswered +=
        (answers_.unanswered.empty() ? "" : "; ") + std::string("the client showed the message ") +
        Quote(U8(box.text)) +
        (wanted ? ", which has no button " + Quote(U8(*wanted)) : std::string("; no step answered it"));
    // As with a dialog nobody answered, the box is cancelled where it can be.
    const std::span<const int> buttons = platform::MessageBoxButtons(box.type);
    return std::ranges::find(buttons, IDCANCEL) != buttons.end()
               ? IDCANCEL
               : platform::MessageBoxDefaultButton(box.type);
}

std::string Session::TypeIntoEditBox(HWND dialog, std::u16string_view text) {
    HWND box = nullptr;
    platform::EnumChildWindows(dialog, [&](HWND child) {
        if (platform::GetClassName(child) == u"Edit") box = child;
        return box == nullptr;
    });
    if (!box) return "the dialog " + Quote(U8(platform::GetWindowText(dialog))) + " has no box to type into";
    // The user clicks after the last line, which leaves the caret at the end of the text.
    RECT client{};
    platform::GetClientRect(box, &client);
    if (!ClickAt(box, {client.right - 2, client.bottom - 2})) return "the dialog's box is covered";
    Settle();
    return Type(U8(text));
}

std::string Session::Script(std::u16string_view code, VARIANT& result) {
    platform::Window* app = AppFrame();
    if (!app || !Application()) return "the page has no application: sign on first";
    const HRESULT hr = app->execScript(BSTR(code), BSTR(u"JavaScript"), &result);
    if (FAILED(hr)) return "the page script failed (" + HResultText(hr) + "; its error is in the trace)";
    return {};
}

std::string Session::RunScript(std::string_view code) {
    VARIANT ignored;
    std::string fault = Script(U16(code), ignored);
    Settle();
    return fault;
}

std::string Session::ExpectScript(std::string_view code, std::string_view value) {
    VARIANT answer;
    if (std::string fault = Script(U16(code), answer); !fault.empty()) return fault;
    Settle();
    const std::u16string shown = ValueText(answer);
    if (shown != U16(value)) return "the script " + Quote(code) + " answers " + Quote(U8(shown));
    return {};
}

bool Session::WriteScreenshot(const std::filesystem::path& file) {
    if (!platform::WriteBrowserWindowToPng(browser_->MainWebBrowser(), file)) return false;
    // The popups on show (a drop list, a calendar, a navigation control's drop-down, a dialog, of any
    // thread: the cancel dialog has its own) are windows of their own above the page, and so are the other
    // browser windows the page opened (the popup window of popup applets, a report's window): the user
    // sees each where it lies over the page, framed as the window system frames it (a browser window with
    // the caption that names its page and its close button), each over those below it.
    std::vector<HWND> pages;
    for (platform::Window* top : browser_->TopLevelWindows()) {
        const platform::WebBrowser* shown = top->Host();
        if (shown && shown != &browser_->MainWebBrowser() && shown->TabHandle() && shown->FrameHandle())
            pages.push_back(shown->FrameHandle());
    }
    std::vector<HWND> over;
    for (HWND window = platform::GetWindow(platform::GetDesktopWindow(), GW_CHILD); window;
         window = platform::GetWindow(window, GW_HWNDNEXT)) {
        const auto style = static_cast<DWORD>(platform::GetWindowLongPtr(window, GWL_STYLE));
        const bool page = std::ranges::find(pages, window) != pages.end();
        if (window != frame_ && ((style & WS_POPUP) || page) && platform::IsWindowVisible(window))
            over.push_back(window);
    }
    // A menu has no window here: the window system only keeps what it tracks.
    const std::optional<platform::TrackedMenu> menu = platform::LastTrackedMenu();
    if (over.empty() && !menu) return true;
    const HWND tab = browser_->MainWebBrowser().TabHandle();
    std::optional<platform::Bitmap> picture = platform::SnapshotWindow(tab);
    if (!picture) return false;
    const RECT origin = ScreenRect(tab);
    // The desktop's windows come top of the z-order first.
    for (auto window = over.rbegin(); window != over.rend(); ++window)
        DrawOver(*picture, {origin.left, origin.top}, *window, true);
    if (menu) DrawMenu(*picture, {origin.left, origin.top}, *menu);
    return platform::WritePng(*picture, file);
}

platform::Window* Session::AppFrame() { return browser_->Top().FrameAt(u"_zor._zorapp"); }

KXCoTaskPane* Session::TaskPane() {
    platform::Window* frame = browser_->Top().FrameAt(u"_zorclient._zortaskpane");
    platform::Element* object =
        frame && frame->GetDocument() ? frame->GetDocument()->GetElementById(u"taskControl") : nullptr;
    platform::ComPtr<IKXTaskPane> pane;
    if (!object || FAILED(platform::QueryInterfaceTo(object->HostedObject(), &pane))) return nullptr;
    return static_cast<KXCoTaskPane*>(pane.Get());
}

bool Session::Started() {
    platform::Window* app = AppFrame();
    if (!app) return false;
    VARIANT started;
    // Asked through the window: a frame whose page has not come yet has no such name, and the question
    // is then a plain no, not a script error.
    return SUCCEEDED(app->execScript(BSTR(u"window.ZORStarted === true"), BSTR(u"JavaScript"), &started)) &&
           started.vt() == VT_BOOL && started.boolVal() == VARIANT_TRUE;
}

CKXAxApp* Session::Application() {
    platform::Window* app = AppFrame();
    platform::Element* object =
        app && app->GetDocument() ? app->GetDocument()->GetElementById(u"K_App") : nullptr;
    platform::ComPtr<IKXApp> face;
    if (!object || FAILED(platform::QueryInterfaceTo(object->HostedObject(), &face))) return nullptr;
    return static_cast<CKXAxApp*>(static_cast<CKXCoApp*>(face.Get())->GetAxObject());
}

std::u16string Session::MainViewName() {
    CKXAxApp* application = Application();
    IAxView* view = application ? application->GetMainView() : nullptr;
    return view && view->GetActiveApplet() ? view->GetName() : std::u16string();
}

CKXAxApplet* Session::FindApplet(std::string_view name, std::string& error) {
    CKXAxApp* application = Application();
    IAxView* view = application ? application->GetMainView() : nullptr;
    if (!view) {
        error = "the application shows no view";
        return nullptr;
    }
    IAxApplet* applet = view->GetApplet(U16(name));
    if (!applet) error = "the view " + Quote(U8(view->GetName())) + " has no applet " + Quote(name);
    return static_cast<CKXAxApplet*>(applet);
}

CKXBriskList* Session::FindList(std::string_view name, std::string& error) {
    auto* applet = dynamic_cast<CKXAxListApplet*>(FindApplet(name, error));
    if (!applet) {
        if (error.empty()) error = "the applet " + Quote(name) + " is no list";
        return nullptr;
    }
    platform::ComPtr<IKXBriskList> list;
    (void)applet->GetListCtrl(list.Receive());
    auto* grid = static_cast<CKXBriskList*>(list.Get());
    if (!grid || !grid->GetControlWindow() || !platform::IsWindowVisible(grid->GetControlWindow())) {
        error = "the list of " + Quote(name) + " is not on show";
        return nullptr;
    }
    return grid;
}

std::optional<POINT> Session::CellPoint(std::string_view applet, std::string_view row,
                                        std::string_view control, std::string& error) {
    CKXBriskList* list = FindList(applet, error);
    if (!list) return std::nullopt;
    // The first column when no control is named.
    const std::optional<size_t> index =
        control.empty() ? std::optional<size_t>(0) : ColumnOf(*FindApplet(applet, error), *list, control);
    if (!index || *index >= list->Columns().size()) {
        error = "the list of " + Quote(applet) + " has no column " + Quote(control);
        return std::nullopt;
    }
    const std::optional<int32_t> number = platform::ParseInt32(U16(row));
    if (!number || *number < 1 || static_cast<size_t>(*number) > list->Rows().size()) {
        error = "the list of " + Quote(applet) + " shows no row " + Quote(row);
        return std::nullopt;
    }
    const KXListRow& shown = list->Rows()[static_cast<size_t>(*number - 1)];
    const KXListCell& cell = shown.cells.at(*index);
    // On the cell's text, where a link takes the click; on its left edge when it shows none.
    POINT point{cell.textWidth > 0 ? cell.textX + 2 : list->Columns()[*index].x + 4,
                shown.y + shown.height / 2};
    Reveal(list->GetControlWindow(), point);
    platform::ClientToScreen(list->GetControlWindow(), &point);
    // The cell's editor, open over it, is the list's own.
    const HWND under = platform::WindowFromPoint(point);
    if (under != list->GetControlWindow() && !platform::IsChild(list->GetControlWindow(), under)) {
        error = "the cell of row " + std::string(row) + " and column " + Quote(control) + " is not on show";
        return std::nullopt;
    }
    return point;
}

void Session::Press(POINT screen) {
    platform::InjectMouseButton(platform::MouseButton::Left, true, screen);
    lastPressNs_ = NowNs();
    lastPress_ = screen;
}

void Session::WaitOutDoubleClick(POINT screen) {
    // A press where the last one was, within the double-click time, would be a double click, which starts
    // no drag: the hand waits that moment out. A press elsewhere is a click of its own at once.
    if (std::abs(screen.x - lastPress_.x) > platform::GetSystemMetrics(SM_CXDOUBLECLK) / 2 ||
        std::abs(screen.y - lastPress_.y) > platform::GetSystemMetrics(SM_CYDOUBLECLK) / 2)
        return;
    // The window system counts whole milliseconds and takes a press at the double-click time itself as the
    // second of a double click: a millisecond more makes the next press a click of its own.
    const int64_t fresh = lastPressNs_ + (int64_t{platform::GetDoubleClickTime()} + 1) * kNsPerMs;
    (void)PumpUntil([&] { return NowNs() >= fresh; });
}

int64_t Session::WaitDeadlineNs() const {
    return stepDeadlineNs_ ? stepDeadlineNs_ : NowNs() + int64_t{timeoutSeconds_} * 1000 * kNsPerMs;
}

template <typename Done>
bool Session::PumpUntil(Done done) {
    const int64_t deadline = WaitDeadlineNs();
    for (;;) {
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
            // A page that reloads itself once a turn never lets the queue run empty: the wait still ends.
            if (NowNs() >= deadline) break;
        }
        if (done()) return true;
        const int64_t left = deadline - NowNs();
        if (left <= 0) return false;
        (void)platform::MsgWaitForMultipleObjects({}, std::min<int64_t>(left / kNsPerMs + 1, 20));
    }
}

bool Session::WaitFor(const std::function<bool()>& done) { return PumpUntil(done); }

void Session::Settle() {
    const int64_t deadline = WaitDeadlineNs();
    for (;;) {
        bool any = false;
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
            if (NowNs() >= deadline) return;
        }
        const int64_t now = NowNs();
        if (now >= deadline) return;
        if (any) continue;
        // Done when nothing more can come of the step: the queue is empty, no reply is on its way, no page
        // loads, and no timer falls due within the quiet period. The wait ends with the first message or
        // timer.
        if (!RequestPending() && !browser_->IsLoading()) {
            const std::optional<int64_t> timer = platform::NanosecondsUntilNextTimer();
            if (!timer || *timer > int64_t{quietMs_} * kNsPerMs) return;
        }
        (void)platform::MsgWaitForMultipleObjects({}, std::min<int64_t>((deadline - now) / kNsPerMs + 1, 20));
    }
}

bool Session::RequestPending() {
    CKXAxApp* application = Application();
    return application && application->IsAsyncRPCPending();
}

std::u16string TreeItemText(HWND tree, HTREEITEM item) {
    char16_t text[256] = {};
    TVITEM data;
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszTextOut = text;
    data.cchTextMax = static_cast<int>(std::size(text));
    return platform::TreeView_GetItem(tree, &data) ? std::u16string(text) : std::u16string();
}

std::string StepPictureName(int number, std::string_view verb, std::string_view name) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d-", number);
    // The name's words: a run of characters other than ASCII letters and digits between two of them is one
    // "-", so that the name stays in the folder and holds no blank.
    std::string words;
    bool gap = false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            gap = !words.empty();
            continue;
        }
        if (gap) words += '-';
        gap = false;
        words += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return prefix + std::string(verb) + (words.empty() ? "" : "-" + words) + ".png";
}

std::string SafePictureName(std::string_view name) {
    std::string safe;
    for (char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == ' ' || (c == '.' && !safe.empty());
        safe += kept ? c : '_';
    }
    return (safe.empty() ? std::string("picture") : safe) + ".png";
}

}  // namespace karvel
