// A user's session with the client: the headless browser in a frame window, opened on the web engine's
// start page, driven as a user drives it — clicks and keys on the real controls through the window
// system's input, page script calls — with a picture of the window whenever asked. `karvel` runs its
// step files with it, and tests run the demo's steps the same way.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/kernel/thread.h"
#include "platform/net/cookie_source.h"
#include "platform/ui/backend.h"
#include "platform/ui/inject.h"
#include "platform/ui/treeview.h"
#include "platform/ui/wintypes.h"
#include "steps.h"

class CKXAxApp;
class CKXAxApplet;
class CKXCoUINavCtrl;
class CKXBriskList;
class CKXDatePopup;
class CKXJGenCtrl;
class KXCoTaskPane;
struct IKXApp;
struct IKXAutomation;
struct IKXJGenCtrl;

namespace platform {
class Browser;
class Element;
class HeadlessBackend;
class PageView;
class Window;
}  // namespace platform

namespace karvel {

class TestTool;

// Steps a program adds to the session's own (the explorer's faults and checks): it runs the steps of its
// verbs, and hears when any other step ends.
class StepExtension {
public:
    virtual ~StepExtension() = default;
    // Runs the step when its verb is the extension's, answering its fault (empty when it passed); nullopt
    // for a verb of the session's own.
    virtual std::optional<std::string> Run(const Step& step) = 0;
    // A step of the session's own has ended.
    virtual void Ended(const Step& step) = 0;
};

class Session {
public:
    // A browser window for the start page at `startUrl`, not yet opened; each wait lasts at most
    // `timeoutSeconds`. The window system's headless back end must be in place.
    Session(platform::HeadlessBackend& backend, std::string startUrl, int timeoutSeconds);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs one step; answers why it failed, empty when it passed. A message box the step brings up fails
    // it with the box's text.
    std::string Run(const Step& step);

    // The steps of a session, one by one.
    std::string SignOn(std::string_view user, std::string_view password);
    std::string GotoView(std::string_view view);
    std::string WaitView(std::string_view view);
    std::string Click(std::string_view applet, std::string_view control);
    // A click on one option of a radio group, named by its caption.
    std::string ClickOption(std::string_view applet, std::string_view control, std::string_view option);
    // A click on the rich-text field's bars, the upper row first: on the button whose tip reads `name`
    // (the main part of a drop-down button), else on the button or check box of that text, else into the
    // box placed after the label of that text.
    std::string ClickBar(std::string_view applet, std::string_view control, std::string_view name);
    // A click on the field's drop button (a textarea's: the editor square above its scroll bar).
    std::string ClickDrop(std::string_view applet, std::string_view control);
    // A click on the day of that number in the field's open calendar.
    std::string ClickCalendar(std::string_view applet, std::string_view control, std::string_view day);
    // A click on the month caption (a year's digits: the year caption) of the field's open calendar, then
    // on the date scroller's entry of that text ("May 1996", "1990").
    std::string ScrollCalendar(std::string_view applet, std::string_view control, std::string_view entry);
    // A click on an element of the page's own, found by its id in any frame (a view's own button).
    std::string ClickElement(std::string_view id);
    std::string CloseWindow(std::string_view frame);
    // A click on the applet's menu button, which opens the applet's menu for "click-menu".
    std::string ClickAppletMenu(std::string_view applet);
    std::string Type(std::string_view text);
    std::string Key(std::string_view name);
    std::string Invoke(std::string_view applet, std::string_view method);
    std::string Expect(std::string_view applet, std::string_view field, std::string_view value);
    // A click on the tab or link of that caption in a navigation control ("screen", "view",
    // "sub-view", "picker", or a list applet's name for its alphabet tabs); one that only its drop-down
    // list offers is picked there.
    std::string ClickTab(std::string_view control, std::string_view caption);
    // A click on the thread bar's link of that text.
    std::string ClickThread(std::string_view caption);
    // A click on the menu bar's entry of that text, which opens its menu.
    std::string OpenMenu(std::string_view caption);
    // A click on the item of that text in the menu that is open (or in one of its sub menus).
    std::string ClickMenu(std::string_view caption);
    // A click on the application toolbar's button of that text.
    std::string ClickToolbar(std::string_view caption);
    // The items of the menu that is open as the user reads them ("-" for a separator, a disabled item in
    // brackets); empty when no menu is open.
    std::vector<std::u16string> MenuItems();
    // The thread bar's links as the user reads them, in order.
    std::vector<std::u16string> ThreadLinks();
    // The native navigation control of that name (as ClickTab names them) on show; null with the reason
    // in `error`.
    CKXCoUINavCtrl* NavControl(std::string_view control, std::string& error);

    // The steps a program adds, for the session's life; none by default.
    void SetExtension(StepExtension* extension) { extension_ = extension; }
    // A user of the message boxes other than the steps' armed answers (the explorer, which answers what
    // comes and notes it); it answers the button pressed. None by default.
    void SetMessageBoxUser(std::function<int(const platform::MessageBoxRequest&)> user) {
        messageBoxUser_ = std::move(user);
    }

    // A user of the client's dialogs other than the steps' armed answers (a test that reads a dialog and
    // presses its buttons itself); none by default.
    void SetDialogUser(std::function<void(HWND)> user) { dialogUser_ = std::move(user); }

    // Called while a popup that runs its own message loop (a navigation drop-down list) or a modal
    // dialog of the session's thread is on show, before the user picks from it or answers it; none by
    // default.
    void OnPopupShown(std::function<void()> observer) { popupShown_ = std::move(observer); }
    // A list's user actions: a click on the text of the cell of a shown row (1 the first) and of the
    // column of that control, a click on the column's heading, and a row dragged by the mouse onto
    // another list of the view, released there or, with `cancel`, given up by Escape over it.
    std::string ClickCell(std::string_view applet, std::string_view row, std::string_view control);
    // A right click there: the applet's context menu opens, for "click-menu" to choose from.
    std::string RightClickCell(std::string_view applet, std::string_view row, std::string_view control);
    // A right click in the middle of a field: its edit shows its context menu, for "click-menu" to choose
    // from.
    std::string RightClick(std::string_view applet, std::string_view control);
    // A click on the node button of a hierarchical list's shown row (1 the first), before its first
    // column's text: the list expands the row's record, or collapses it when it is expanded.
    std::string ClickNode(std::string_view applet, std::string_view row);
    std::string ClickHeading(std::string_view applet, std::string_view control);
    // Two clicks on the heading within the double-click time: the list freezes its columns up to it.
    std::string DoubleClickHeading(std::string_view applet, std::string_view control);
    std::string DragRow(std::string_view applet, std::string_view row, std::string_view target, bool cancel);
    // A shown row dragged by the mouse out of the browser's window onto the desktop, which writes the files
    // the drop gives (the row's internet shortcut) into the folder "desktop" beside the pictures; fails
    // unless the drop wrote one. ExpectDesktopFile fails unless the last drop wrote the file of that name
    // and it holds `text`.
    std::string DragRowOut(std::string_view applet, std::string_view row);
    // A file (a relative path taken from the step file's folder) dragged by the mouse from the desktop
    // onto the list of the applet and released on its first row; fails unless the list took it.
    std::string DropFile(std::string_view applet, std::string_view path);
    std::string ExpectDesktopFile(std::string_view name, std::string_view text);
    // The machine becomes a Tablet PC ("on") or stops being one ("off"); the fields made afterwards (by the
    // next view) see it. ExpectInputScope fails unless the field's edit window has that input scope ("0":
    // none was given).
    std::string SetTablet(std::string_view onOff);
    // The browser's option to print background colours and images as the user left it ("on" or "off"),
    // described as the browser describes it, for the application's start-up check to read.
    std::string SetPrintBackground(std::string_view onOff);
    std::string ExpectInputScope(std::string_view applet, std::string_view control, std::string_view scope);
    // A column's heading dragged by the mouse onto the heading of the column `target`, whose place it takes;
    // and the right edge of a column's heading dragged until the column is `width` pixels wide.
    std::string DragHeading(std::string_view applet, std::string_view control, std::string_view target);
    std::string DragHeadingEdge(std::string_view applet, std::string_view control, std::string_view width);
    // The mouse comes to rest on a column's heading, or on the text of a shown row's cell, and fails
    // unless the tooltip then on show reads `tip`.
    std::string HoverHeading(std::string_view applet, std::string_view control, std::string_view tip);
    std::string HoverCell(std::string_view applet, std::string_view row, std::string_view control,
                          std::string_view tip);
    // A click on a part of the list's scroll bars: "PageUp" and "PageDown" its page buttons, "Up" and
    // "Down" the arrows of the vertical bar, "Left" and "Right" those of the horizontal one.
    std::string ClickScroll(std::string_view applet, std::string_view part);
    // A click on the expand button, or on the text, of the item of a tree applet that shows this text.
    std::string ClickTreeItem(std::string_view applet, std::string_view item, bool onButton);
    // A click on the view's query box, then on the query of that name in the list it opens.
    std::string RunQuery(std::string_view query);
    // A click on the applet's toggle, then on the applet of that title in the list it opens.
    std::string Toggle(std::string_view applet, std::string_view choice);
    // The user's answers to the next dialogs the client shows: the file picked in the open-file dialog,
    // the path chosen in the save dialog, and the button pressed in a modal dialog or a message box (by
    // its text). Buttons armed one after another are pressed in turn: a dialog that stays open after a
    // press gets the next one, and what it leaves goes to the next dialog. A dialog that comes with no
    // answer ready is cancelled, and the step that brought it fails.
    std::string AnswerOpenFile(std::string_view path);
    std::string AnswerSaveFile(std::string_view path);
    std::string AnswerDialog(std::string_view button);
    // The text the user types at the end of the next modal dialog's edit box before pressing its button.
    std::string TypeInDialog(std::string_view text);
    // The answers a run of answer steps arms are for the dialogs of the step that follows the run (Run
    // fails that step when it ends with any of them unused). Whether a verb arms one; and the answers
    // still armed as a fault text ("the button "OK""), which takes them back; empty when none is.
    static bool IsAnswerStep(std::string_view verb);
    std::string UnusedAnswers();
    // Fails unless the document the client asked the desktop to open last holds `text` (UTF-8).
    std::string ExpectOpened(std::string_view text);
    // The user edits the document the client asked the desktop to open last in the program that shows it:
    // `text` (UTF-8) is added at its end and it is saved a minute after it was opened.
    std::string EditOpened(std::string_view text);

    // The task pane, as the toolbar's task-pane button opens it, once it shows its content; a click, or a
    // double click, on the item of the pane that shows this text.
    std::string OpenTaskPane();
    std::string ClickPaneItem(std::string_view item, bool twice);
    // The browser's Back (delta -1) or Forward (1) button.
    std::string BrowserHistory(int delta);
    // The user types an address into the browser's address bar and presses Enter; ExpectAddress fails
    // unless the browser's main window then shows an address that holds `text`.
    std::string EnterAddress(std::string_view address);
    std::string ExpectAddress(std::string_view text);
    // The user's Log Off command (the application method "Logoff", as the menu runs it), until the web
    // engine's signed-off page shows.
    std::string SignOff();

    // A test tool's steps. StartAutomation opens the start page again for a test tool, which attaches
    // itself to the application (SetCAS) with recording on before the application starts. An OBJECT is
    // found through the automation tree: "NAME" a navigation control of the application ("Screen",
    // "View"), "APPLET/CONTROL" a field of an applet of the main view, "APPLET/KarvList" its list control,
    // "APPLET/CONTROL/PART" a part of the control (the list's in-place editor, a currency popup's field).
    // AutoExpect reads a property ("CellValue(Name|#0)": arguments in brackets, "|" between them, "#2" the
    // number 2) and compares its text; AutoRequest replays a request (REQID_ without its prefix) with
    // its arguments; ExpectRecorded checks that the tool was told of a request by an object of that name
    // with these "NAME=VALUE|..." arguments, since the last event it matched. DumpState writes the
    // application's state dump as NAME.txt beside the pictures.
    std::string StartAutomation();
    std::string AutoExpect(std::string_view object, std::string_view property, std::string_view value);
    std::string AutoRequest(std::string_view object, std::string_view request, std::string_view arguments);
    std::string ExpectRecorded(std::string_view object, std::string_view request, std::string_view arguments);
    std::string DumpState(std::string_view name);
    // The tool's object spy: every object of the automation tree from the application down, each with
    // the properties it lists and their values, as the text NAME.txt beside the pictures.
    std::string AutoWalk(std::string_view name);
    // The desktop the session stands in for.
    const Desktop& GetDesktop() const { return desktop_; }
    // The test tool the session attached; null before StartAutomation.
    TestTool* Tool() { return testTool_.Get(); }

    // Where relative paths of those answers lead: a file to open is taken from `from` (the step file's
    // folder), a file to save goes to `to` (the folder of the pictures). Until set, files are taken from
    // the demo's folder and saved to the working folder.
    void SetFileFolders(std::filesystem::path from, std::filesystem::path to);

    // Runs page script in the application's frame with its value in `result`; answers its fault, empty
    // when it ran.
    std::string Script(std::u16string_view code, VARIANT& result);
    // The steps of page script as a page developer writes it: RunScript runs it in the application's
    // frame (K_App is the application) and fails on its error; ExpectScript also fails unless its value
    // reads `value` (as the test tool's values read).
    std::string RunScript(std::string_view code);
    std::string ExpectScript(std::string_view code, std::string_view value);

    // How soon a timer must fall due for a step to wait for it once the queue is empty and no reply is on
    // its way (60 ms by default: the short timers the controls set as they take the focus). Benchmarks
    // set 0.
    void SetQuietPeriod(int milliseconds) { quietMs_ = milliseconds; }

    // Dispatches the thread's messages until `done` answers true (false when the time is up first), or
    // (Settle) until nothing more is to come of the step: the queue empty, no reply on its way and no
    // timer due within the quiet period. What a step does between its actions, for a test that acts
    // between steps itself.
    bool WaitFor(const std::function<bool()>& done);
    void Settle();

    // A PNG of the browser window as the user sees it, with the popups of the thread on show over it;
    // false when the file cannot be written.
    bool WriteScreenshot(const std::filesystem::path& file);

    // The field control of an applet's control in the main view; null, with `error` saying why, when
    // there is none.
    CKXJGenCtrl* FieldControl(std::string_view applet, std::string_view control, std::string& error);

    // The text the page shows in its element of that id, in any frame; nullopt when there is none.
    std::optional<std::u16string> ElementText(std::string_view id);

    // The name of the application's main view once its layout is bound; empty before.
    std::u16string MainViewName();
    // The browser the session's window shows.
    platform::Browser& Browser() { return *browser_; }
    // The page's application, once the start page has created it.
    CKXAxApp* Application();
    // The task pane control of the pane's page; null while the pane is closed.
    KXCoTaskPane* TaskPane();

private:
    // Runs one step of the session's own verbs.
    std::string RunOwn(const Step& step);
    // The mouse moved onto the screen point and rested there; fails unless a tooltip then shows `tip`.
    std::string RestMouse(POINT screen, std::string_view tip);
    // What the user does in a popup that runs its own message loop: armed before the click that opens
    // it, `act` runs inside that loop once `shown` answers true, and answers its fault.
    struct PopupAction {
        std::function<bool()> shown;
        // Where the user's pointer comes to rest on the open popup before the picture, if anywhere: an entry
        // of a list under the pointer is the list's current one, and shows so.
        std::function<void()> approach;
        std::function<std::string()> act;
        bool ran = false;
        std::string fault;
    };
    static void PopupTimer(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
    // The application has a request out whose reply it has not processed yet.
    bool RequestPending();
    // Arms `action`, clicks at the point of the window and dispatches until the session settles; false
    // when the point is covered. `done` holds the action as it ended.
    bool ClickArmed(PopupAction action, HWND target, POINT point, PopupAction& done);
    // The open calendar of a date field, with its window; null, with `error` saying why, when none shows.
    CKXDatePopup* OpenCalendar(std::string_view applet, std::string_view control, HWND& window,
                               std::string& error);
    // A click on the link of that text among the page's elements "<prefix>0", "<prefix>1" and on.
    std::string ClickLink(std::u16string_view prefix, std::string_view caption, std::string_view what);
    // A click on the link the page shows, after the keyboard focus went into the page.
    std::string ClickElementLink(platform::Element& link, std::string_view caption, std::string_view what);
    std::string PickFromDropDown(CKXCoUINavCtrl& control, std::u16string_view caption);

    platform::Window* AppFrame();
    // The page's application object, K_App; null before the page made it.
    platform::ComPtr<IKXApp> AppObject();
    // The automation object of a step's OBJECT; null with `error` saying why.
    platform::ComPtr<IKXAutomation> FindAutomation(std::string_view path, std::string& error);
    bool Started();
    CKXAxApplet* FindApplet(std::string_view name, std::string& error);
    // The list control of a list applet of the main view, with its window on show.
    CKXBriskList* FindList(std::string_view applet, std::string& error);
    // The screen point of a shown row (numbered from 1) in the column of that control (the first column
    // when none is named); nullopt with `error` when there is no such row or column.
    std::optional<POINT> CellPoint(std::string_view applet, std::string_view row, std::string_view control,
                                   std::string& error);
    // The screen point of a column's heading, in its middle or (edge) on its right edge, and the list;
    // nullopt with `error` when the heading is not on show.
    std::optional<POINT> HeadingPoint(std::string_view applet, std::string_view control, bool edge,
                                      CKXBriskList*& list, std::string& error);
    // The left button pressed at a screen point.
    void Press(POINT screen);
    // Before a press that must not make a double click with the last one.
    void WaitOutDoubleClick(POINT screen);
    // The left button pressed at `start`, the mouse moved past the drag distance and on to `drop`, where
    // the button is released (after Escape, with `cancel`); the session then settles.
    void DragTo(POINT start, POINT drop, bool cancel);
    // A left click in the middle of the window, unless it is hidden or covered there.
    std::string ClickAtCentre(HWND target, const std::string& what);
    // A click at a point of a window (its client coordinates) after the user has brought it into view;
    // false when the point is covered.
    bool ClickInPage(HWND target, POINT point, platform::MouseButton button = platform::MouseButton::Left);
    // What the user looks for on a page: the page's view and tab window, the frame whose document shows
    // it, and where it lies in the tab window.
    struct Sight {
        platform::PageView* view = nullptr;
        HWND tab = nullptr;
        platform::Window* frame = nullptr;
        RECT area;
    };
    // The user scrolls the page's frames by their scroll bars, a click at a time, until what `look` finds
    // shows (as far as its frames can show it), or `look` finds nothing on a page. Each click is looked at
    // anew: the page moves under it.
    void ScrollIntoSight(const std::function<std::optional<Sight>()>& look);
    // The window of one of a page's controls: the part about `point` (its client coordinates) that the user
    // means to click, or the whole window. A window outside the browser's pages needs no scrolling.
    void Reveal(HWND window, std::optional<POINT> point = std::nullopt);
    // An element of a page, in any of the browser's windows.
    void RevealElement(platform::Element& element);
    // Opens the list of a select box with a click and clicks the entry of that text.
    std::string ChooseInBox(IKXJGenCtrl& box, const std::string& what, std::string_view choice);
    // Dispatches the thread's messages until `done` answers true; false when the time is up first.
    template <typename Done>
    bool PumpUntil(Done done);
    // Where a wait ends: the step's deadline, or the time-out from now between steps.
    int64_t WaitDeadlineNs() const;
    // The user in a modal dialog: presses the button the last "answer-dialog" named, else cancels.
    void ActInDialog(HWND dialog);
    // The user before a message box: presses the button the last "answer-dialog" named; a box nobody
    // armed a fitting answer for is cancelled (or gets its default button when it has no Cancel) and
    // fails the step, naming the message.
    int ActInMessageBox(const platform::MessageBoxRequest& box);
    bool AnswersArmed() const;
    // The keys the command managers' hooks saw and held back because the client was busy, so far.
    struct KeyCounts {
        uint64_t seen;
        uint64_t heldBack;
    };
    static KeyCounts CountKeys();
    // Why a key step's keys did not reach the page as the user's (no manager took them, or the client was
    // busy and ate them); empty when they did.
    std::string KeysNotTaken(const KeyCounts& before);
    // Whether the first of the armed buttons is one of the dialog's.
    bool ArmedButtonOf(HWND dialog) const;
    // The first of the armed buttons, taken off the list; nullopt when none is armed.
    std::optional<std::u16string> TakeButton();
    // A click after the text of the dialog's edit box, then the text typed there; answers the fault.
    std::string TypeIntoEditBox(HWND dialog, std::u16string_view text);

    struct DialogAnswers {
        std::optional<std::u16string> openFile;
        std::optional<std::u16string> saveFile;
        // The buttons to press, in order: a dialog that stays open after one gets the next.
        std::deque<std::u16string> buttons;
        std::optional<std::u16string> typed;
        // What the user met without an answer ready, for the step that brought it.
        std::string unanswered;
    };

    // A window of the session's thread that takes the picture of a dialog another thread shows, as the
    // session's thread alone draws the page: the dialog's thread sends it a message and waits.
    static LRESULT PictureWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    platform::HeadlessBackend& backend_;
    // The thread the steps run on; the cancel dialog has a thread of its own.
    const uint32_t thread_ = platform::GetCurrentThreadId();
    std::string startUrl_;
    int timeoutSeconds_;
    // The running step's deadline: every wait of the step ends there. 0 between steps, when a wait has the
    // whole time-out.
    int64_t stepDeadlineNs_ = 0;
    int quietMs_ = 60;
    std::shared_ptr<platform::Browser> browser_;
    std::optional<platform::ScopedCookieSource> cookieSource_;
    HWND frame_ = nullptr;
    HWND pictureWindow_ = nullptr;
    std::function<void()> popupShown_;
    std::function<void(HWND)> dialogUser_;
    std::function<int(const platform::MessageBoxRequest&)> messageBoxUser_;
    StepExtension* extension_ = nullptr;
    std::optional<PopupAction> popupAction_;
    int64_t lastPressNs_ = 0;
    POINT lastPress_{};  // on the screen
    std::filesystem::path pickFolder_;
    std::filesystem::path saveFolder_;
    DialogAnswers answers_;
    // The desktop stands in for the one the client would hand documents to, for the session's life.
    Desktop desktop_;
    std::optional<platform::ScopedProcessLauncher> desktopInPlace_;
    platform::ComPtr<TestTool> testTool_;
};

// The text a tree view shows for an item; empty when it has none.
std::u16string TreeItemText(HWND tree, HTREEITEM item);
// The file name of the picture after step `number`: "NNN-verb.png", the number of three digits at least so
// that a folder's pictures list in the order of their steps. A screenshot step's name follows its verb
// as words in lower case joined by "-": "541-screenshot-session-end.png".
std::string StepPictureName(int number, std::string_view verb, std::string_view name = {});
// A picture name given by a step as a file name of its folder: any character other than a letter, a
// digit, "-", "_", "." or a blank becomes "_", so that no name leaves the folder.
std::string SafePictureName(std::string_view name);

}  // namespace karvel
