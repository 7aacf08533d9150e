#include "session.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/axapp.h"
#include "app/coapp.h"
#include "app/iaxview.h"
#include "busdata/axbuscomp.h"
#include "fieldctrl/genctrl.h"
#include "foundation/axutil.h"
#include "lists/treectrl.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/gdi/bitmap.h"
#include "platform/page/browser.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/resource_loader.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/headless.h"
#include "platform/ui/inject.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"
#include "views/axtoggle.h"
#include "views/axtreeapplet.h"
#include "webengine/sample/sign_on.h"

namespace karvel {
namespace {

constexpr int64_t kNsPerMs = 1000000;

int64_t NowNs() { return platform::CurrentClock().MonotonicNs(); }

std::u16string U16(std::string_view text) { return platform::FromUtf8(text); }
std::string U8(std::u16string_view text) { return platform::ToUtf8(text); }

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string HResultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The element of that id in the window's document or in the document of any of its frames.
platform::Element* FindElement(platform::Window& window, std::u16string_view id) {
    if (platform::Document* document = window.GetDocument())
        if (platform::Element* element = document->GetElementById(id)) return element;
    for (platform::Window* frame : window.Frames())
        if (platform::Element* element = frame ? FindElement(*frame, id) : nullptr) return element;
    return nullptr;
}

// A left click at a point of the window, as the user's mouse makes it; false when another window covers
// the point.
bool ClickAt(HWND target, POINT point) {
    platform::ClientToScreen(target, &point);
    // A window inside the target (a hosted document's) takes the click as the target's own.
    if (const HWND hit = platform::WindowFromPoint(point); hit != target && !platform::IsChild(target, hit))
        return false;
    platform::InjectMouseButton(platform::MouseButton::Left, true, point);
    platform::InjectMouseButton(platform::MouseButton::Left, false, point);
    return true;
}

void PressKey(UINT key, bool shift) {
    if (shift) platform::InjectKey(VK_SHIFT, true);
    platform::InjectKey(key, true);
    platform::InjectKey(key, false);
    if (shift) platform::InjectKey(VK_SHIFT, false);
}

}  // namespace

Session::Session(platform::HeadlessBackend& backend, std::string startUrl, int timeoutSeconds)
    : backend_(backend), startUrl_(std::move(startUrl)), timeoutSeconds_(timeoutSeconds) {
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
    const HWND tab = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                              client.bottom, frame_);
    browser_->MainWebBrowser().SetWindowHandles(frame_, tab);
    browser_->MainWebBrowser().ShowPage();
}

Session::~Session() {
    // Closing the browser: the page unloads, and the application tells the web engine.
    browser_->UnloadAll();
    platform::DestroyWindow(frame_);
    cookieSource_.reset();
    browser_.reset();
}

std::string Session::Run(const Step& step) {
    const size_t boxesBefore = backend_.MessageBoxes().size();
    const std::vector<std::string>& a = step.arguments;
    std::string error;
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
    } else if (step.verb == "type") {
        error = Type(a[0]);
    } else if (step.verb == "key") {
        error = Key(a[0]);
    } else if (step.verb == "invoke") {
        error = Invoke(a[0], a[1]);
    } else if (step.verb == "expect") {
        error = Expect(a[0], a[1], a[2]);
    } else if (step.verb == "tree-expand" || step.verb == "tree-select") {
        error = ClickTreeItem(a[0], a[1], step.verb == "tree-expand");
    } else if (step.verb == "run-query") {
        error = RunQuery(a[0]);
    } else if (step.verb == "toggle") {
        error = Toggle(a[0], a[1]);
    } else if (step.verb == "screenshot") {
        Settle();
    } else {
        error = "unknown step " + Quote(step.verb);
    }
    // What the client tells the user in a box is what went wrong, whatever the step itself answered.
    const std::vector<platform::MessageBoxRequest> boxes = backend_.MessageBoxes();
    for (size_t i = boxesBefore; i < boxes.size(); ++i)
        error += (error.empty() ? "" : "; ") + std::string("the client showed the message ") +
                 Quote(U8(boxes[i].text));
    return error;
}

std::string Session::SignOn(std::string_view user, std::string_view password) {
    const std::u16string url = U16(startUrl_);
    const std::optional<std::u16string> cookie = sample::SignOn(url, U16(user), U16(password));
    if (!cookie)
        return "the engine at " + startUrl_ + " refused the user name and password, or did not answer";
    (void)browser_->Cookies().SetCookie(url, *cookie + u"; Path=/karvel/; HttpOnly",
                                        platform::CookieJar::Access::Http);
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
    if (!PumpUntil([&] { return MainViewName() == name; }))
        return "the view " + Quote(view) + " did not show within " + std::to_string(timeoutSeconds_) +
               " s (the main view is " + Quote(U8(MainViewName())) + ")";
    Settle();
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

    // A button is the page's: its link, as the applet drew it, takes the click. Pressing the mouse on the
    // page first takes the keyboard focus into the page, so the field that had it commits its edit.
    platform::Element* button = FindElement(browser_->Top(), control->GetInputName() + u"_mb");
    if (!button) return "the button " + Quote(controlName) + " is not on show or not enabled";
    platform::SetFocus(browser_->MainWebBrowser().TabHandle());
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

std::string Session::ClickAtCentre(HWND target, const std::string& what) {
    if (!target || !platform::IsWindowVisible(target)) return what + " has no window on show";
    RECT client{};
    platform::GetClientRect(target, &client);
    if (!ClickAt(target, POINT{client.right / 2, client.bottom / 2}))
        return what + " is covered where the click would go";
    Settle();
    return {};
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
    for (char16_t character : U16(text)) {
        if (const std::optional<platform::KeyStroke> stroke = platform::KeyForCharacter(character))
            PressKey(stroke->virtualKey, stroke->shift);
        else
            platform::InjectCharacter(character);
    }
    Settle();
    return {};
}

std::string Session::Key(std::string_view name) {
    const unsigned code = KeyCode(name);
    if (code == 0) return "unknown key " + Quote(name);
    if (!platform::GetFocus()) return "no control has the keyboard focus";
    PressKey(code, false);
    Settle();
    return {};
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
    if (!ClickAt(window, point))
        return "the item " + Quote(itemText) + " is covered where the click would go";
    Settle();
    return {};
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
    IKXJGenCtrl* native = applet->m_pToggle ? applet->m_pToggle->GetControl() : nullptr;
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
    if (!ClickAt(target, POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2}))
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
        if (!ClickAt(list, POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2}))
            return Quote(choice) + " is out of sight in the list of " + what;
        Settle();
        return {};
    }
    return what + " offers no " + Quote(choice);
}

std::string Session::Script(std::u16string_view code, VARIANT& result) {
    platform::Window* app = AppFrame();
    if (!app || !Application()) return "the page has no application: sign on first";
    const HRESULT hr = app->execScript(BSTR(code), BSTR(u"JavaScript"), &result);
    if (FAILED(hr)) return "the page script failed (" + HResultText(hr) + "; its error is in the trace)";
    return {};
}

bool Session::WriteScreenshot(const std::filesystem::path& file) {
    if (!platform::WriteBrowserWindowToPng(browser_->MainWebBrowser(), file)) return false;
    // The popups the page's controls opened (a drop list, a calendar, a calculator) are windows of their
    // own above the page; the user sees them where they lie over it.
    std::vector<HWND> popups;
    platform::EnumThreadWindows(platform::GetWindowThreadProcessId(frame_), [&](HWND window) {
        const auto style = static_cast<DWORD>(platform::GetWindowLongPtr(window, GWL_STYLE));
        if (window != frame_ && (style & WS_POPUP) && platform::IsWindowVisible(window))
            popups.push_back(window);
        return true;
    });
    if (popups.empty()) return true;
    const HWND tab = browser_->MainWebBrowser().TabHandle();
    std::optional<platform::Bitmap> picture = platform::SnapshotWindow(tab);
    if (!picture) return false;
    for (HWND popup : popups) {
        const std::optional<platform::Bitmap> shown = platform::SnapshotWindow(popup);
        if (!shown) continue;
        POINT origin{0, 0};
        platform::ClientToScreen(popup, &origin);
        platform::ScreenToClient(tab, &origin);
        for (int y = 0; y < shown->height(); ++y) {
            for (int x = 0; x < shown->width(); ++x) {
                if (picture->Contains(origin.x + x, origin.y + y))
                    picture->row(origin.y + y)[origin.x + x] = shown->row(y)[x];
            }
        }
    }
    return platform::WritePng(*picture, file);
}

platform::Window* Session::AppFrame() { return browser_->Top().FrameAt(u"_zor._zorapp"); }

bool Session::Started() {
    platform::Window* app = AppFrame();
    if (!app) return false;
    VARIANT started;
    return SUCCEEDED(app->execScript(BSTR(u"ZORStarted === true"), BSTR(u"JavaScript"), &started)) &&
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

template <typename Done>
bool Session::PumpUntil(Done done) {
    const int64_t deadline = NowNs() + int64_t{timeoutSeconds_} * 1000 * kNsPerMs;
    for (;;) {
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
        }
        if (done()) return true;
        const int64_t left = deadline - NowNs();
        if (left <= 0) return false;
        (void)platform::MsgWaitForMultipleObjects({}, std::min<int64_t>(left / kNsPerMs + 1, 20));
    }
}

void Session::Settle() {
    const int64_t deadline = NowNs() + int64_t{timeoutSeconds_} * 1000 * kNsPerMs;
    int64_t quietSince = NowNs();
    for (;;) {
        bool any = false;
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
        }
        const int64_t now = NowNs();
        if (any) quietSince = now;
        if ((!any && now - quietSince >= quietMs_ * kNsPerMs) || now >= deadline) return;
        (void)platform::MsgWaitForMultipleObjects({}, 10);
    }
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

std::string StepPictureName(int number, std::string_view verb) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", number);
    return prefix + std::string(verb) + ".png";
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
