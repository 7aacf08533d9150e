#include "explore.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/axapp.h"
#include "busdata/axbuscomp.h"
#include "commands/axnavctrl.h"
#include "explore_steps.h"
#include "fault_proxy.h"
#include "fieldctrl/genctrl.h"
#include "lists/listctrl.h"
#include "lists/treectrl.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/treeview.h"
#include "platform/ui/window.h"
#include "play.h"
#include "served_sample.h"
#include "session.h"
#include "step_text.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"
#include "views/axlistapplet.h"
#include "views/axtreeapplet.h"
#include "views/axview.h"
#include "webengine/sample/definitions.h"

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#include <sanitizer/common_interface_defs.h>
#define KARVEL_SANITIZER_CALLBACK 1
#endif
#endif

namespace karvel {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The client's own time-outs for a request, set for the explorer's session (the engine's defaults are
// minutes): above the sample's slowest answer (5 s), and below a step's bound, so that a server that stalls
// ends in an error within it.
constexpr const char* kReceiveTimeoutSeconds = "8";
constexpr const char* kRequestTimeoutSeconds = "15";
// A view change is tried now and then: every this many gestures, and at the end of a run.
constexpr int kProbeEvery = 12;
// The pictures a finding keeps: those of its last steps.
constexpr size_t kLastPictures = 4;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A message with its particulars taken out, so that one fault's messages are one kind: quoted texts become
// "…" and numbers "#".
std::string Normalized(std::string_view message) {
    std::string text;
    bool quoted = false;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '"') {
            if (!quoted) text += "\"…\"";
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c >= '0' && c <= '9') {
            if (text.empty() || text.back() != '#') text += '#';
            continue;
        }
        text += c;
    }
    return text;
}

// The message a step failed with when the client showed one nobody answered; empty for any other fault.
std::string ShownMessage(std::string_view fault) {
    constexpr std::string_view kShown = "the client showed the message \"";
    const size_t start = fault.find(kShown);
    if (start == std::string_view::npos) return {};
    const size_t from = start + kShown.size();
    size_t end = fault.find("\"; no step answered it", from);
    if (end == std::string_view::npos) end = fault.find("\", which has no button", from);
    if (end == std::string_view::npos) end = fault.rfind('"');
    return std::string(fault.substr(from, end == std::string_view::npos || end < from ? 0 : end - from));
}

constexpr std::string_view kPickKind = "a field of a bounded pick list takes typed text, none of its entries";

// The kind of an error message shown on a sound network; empty for the sample's answer to a user's
// mistake. Text typed into a bounded pick list's field goes to the server as the user leaves it, and its
// refusal tells the user: what the store then holds is checked after the step.
std::string MessageKind(std::string_view message) {
    if (IsUsersMistake(message) || Contains(message, "is not one of the values of the field")) return {};
    return "an error shows on a sound network: " + Normalized(message);
}

// What one step brought.
struct Observed {
    std::string fault;
    Milliseconds took{0};
    std::vector<MetFault> met;
    std::vector<std::string> messages;  // message boxes and dialogs as the user read them
    std::vector<std::string> answers;   // the buttons the explorer pressed, in order
};

// One gesture as the run plays it: the lines ahead of it (answers to its dialogs, faults of the network)
// and its steps.
struct Unit {
    std::string gesture;  // its kind, for the tally
    std::vector<Step> lines;
};

struct Finding {
    std::string kind;
    std::string what;
    uint64_t seed = 0;
    std::string network;
    std::vector<Unit> units;  // the run to the step that shows it; the last unit ends with that step
    std::filesystem::path runFile;
    std::filesystem::path logs;
};

struct Tally {
    std::map<std::string, int> gestures;
    std::map<std::string, int> views;
    std::map<std::string, int> faultsMet;
    int faultsArmed = 0;
    int steps = 0;
    int refused = 0;
    int runs = 0;
    std::map<std::string, int> messages;
};

// Watches the step that runs: past its bound and a grace the network lets go of what it holds; past the
// last limit the exploration ends with what it has, so that nothing the client does holds it for good.
class Watchdog {
public:
    Watchdog(int boundSeconds, std::function<void()> onHang)
        : boundMs_(int64_t{boundSeconds} * 1000), onHang_(std::move(onHang)), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            const std::lock_guard guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Begin(FaultProxy* proxy) {
        const std::lock_guard guard(mutex_);
        proxy_ = proxy;
        start_ = Clock::now();
        running_ = true;
        released_ = false;
    }
    void End() {
        FaultProxy* proxy = nullptr;
        {
            const std::lock_guard guard(mutex_);
            running_ = false;
            if (released_) proxy = proxy_;
        }
        if (proxy) proxy->Resume();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, Milliseconds(200));
            if (!running_) continue;
            const int64_t elapsed = std::chrono::duration_cast<Milliseconds>(Clock::now() - start_).count();
            if (!released_ && elapsed > boundMs_ + 2000 && proxy_) {
                released_ = true;
                proxy_->ReleaseAll();
            }
            // The client's longest own waits (a page's fetches) end within a few bounds.
            if (elapsed > std::max<int64_t>(6 * boundMs_, 240000)) {
                lock.unlock();
                onHang_();
                std::fflush(nullptr);
                ::_exit(3);
            }
        }
    }

    const int64_t boundMs_;
    std::function<void()> onHang_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool running_ = false;
    bool released_ = false;
    FaultProxy* proxy_ = nullptr;
    Clock::time_point start_;
    std::thread thread_;
};

// A session of its own with a sample of its own behind the fault proxy. An observed stage answers the
// client's message boxes and dialogs itself and notes them, as the explorer's user; a replay leaves them
// to the steps' armed answers, as `karvel --steps` does.
class Stage {
public:
    Stage(platform::HeadlessBackend& backend, const std::filesystem::path& templateStore,
          const std::filesystem::path& folder, const std::string& password, int timeoutSeconds, bool observed,
          Watchdog& watchdog)
        : folder_(folder), watchdog_(watchdog) {
        std::filesystem::create_directories(folder);
        const std::filesystem::path store = folder / "sample.db";
        std::filesystem::copy_file(templateStore, store, std::filesystem::copy_options::overwrite_existing);
        ::setenv("KRVLCL_LOGDIR", (folder / "logs").c_str(), 1);
        served_ = std::make_unique<ServedSample>(ServedSample::Options{
            .password = password, .store = store.string(), .fastPasswordHashing = true, .faultProxy = true});
        session_ = std::make_unique<Session>(backend, served_->Url(), timeoutSeconds);
        steps_ = std::make_unique<ExploreSteps>(*session_, served_->Proxy(), served_->Application(),
                                                store.string(), served_->Url());
        session_->SetExtension(steps_.get());
        session_->SetFileFolders(folder, folder);
        if (observed) {
            session_->SetMessageBoxUser(
                [this](const platform::MessageBoxRequest& box) { return AnswerBox(box); });
            session_->SetDialogUser([this, thread = platform::GetCurrentThreadId()](HWND dialog) {
                // A dialog of another thread (the cancel dialog of a slow request) closes itself when the
                // answer comes: the user waits.
                if (platform::GetCurrentThreadId() == thread) AnswerDialog(dialog);
            });
        }
    }
    ~Stage() {
        session_->SetExtension(nullptr);
        session_->SetMessageBoxUser(nullptr);
        session_->SetDialogUser(nullptr);
        session_.reset();
        steps_.reset();
        served_.reset();
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    Observed Play(const Step& step) {
        current_ = Observed{};
        watchdog_.Begin(served_->Proxy());
        const auto start = Clock::now();
        current_.fault = session_->Run(step);
        current_.took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
        watchdog_.End();
        current_.met = served_->Proxy()->TakeMet();
        return std::move(current_);
    }

    Session& GetSession() { return *session_; }
    ExploreSteps& Steps() { return *steps_; }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    int AnswerBox(const platform::MessageBoxRequest& box) {
        // A box of one button tells; one of more asks (a confirmation), which is no error.
        const std::string text = Trimmed(U8(box.text));
        current_.messages.push_back(
            platform::MessageBoxButtons(box.type).size() > 1 ? "the question " + Quote(text) : text);
        // The user takes the way out the box offers: Cancel, else its default button.
        static constexpr std::pair<int, std::string_view> kTexts[] = {
            {IDOK, "OK"},       {IDCANCEL, "Cancel"},      {IDABORT, "Abort"},
            {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"},      {IDYES, "Yes"},
            {IDNO, "No"},       {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}};
        const std::span<const int> buttons = platform::MessageBoxButtons(box.type);
        const int pressed = std::ranges::find(buttons, IDCANCEL) != buttons.end()
                                ? IDCANCEL
                                : platform::MessageBoxDefaultButton(box.type);
        for (const auto& [id, text] : kTexts)
            if (id == pressed) current_.answers.emplace_back(text);
        return pressed;
    }
    void AnswerDialog(HWND dialog) {
        current_.messages.push_back("the dialog " + Quote(U8(platform::GetWindowText(dialog))));
        // Cancel where the dialog has it, else OK, else its first enabled button.
        HWND chosen = nullptr;
        std::string chosenText;
        for (std::u16string_view wanted : {u"Cancel", u"OK", u""}) {
            platform::EnumChildWindows(dialog, [&](HWND child) {
                std::u16string text = platform::GetWindowText(child);
                std::erase(text, u'&');
                if (platform::GetClassName(child) != u"Button" || !platform::IsWindowEnabled(child) ||
                    text.empty() || (!wanted.empty() && text != wanted))
                    return true;
                chosen = child;
                chosenText = U8(text);
                return false;
            });
            if (chosen) break;
        }
        if (!chosen) {
            (void)platform::EndDialog(dialog, IDCANCEL);
            return;
        }
        current_.answers.push_back(chosenText);
        (void)platform::PostMessage(dialog, WM_COMMAND, static_cast<WPARAM>(platform::GetDlgCtrlID(chosen)),
                                    0);
    }

    std::filesystem::path folder_;
    Watchdog& watchdog_;
    std::unique_ptr<ServedSample> served_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<ExploreSteps> steps_;
    Observed current_;
};

// What a failed step says of the client, as a finding's kind; empty when it only says that the gesture
// found nothing to act on by the time it came (a control gone, covered or disabled), which is no fault.
// `network` is the run's: on a sound network an error shown is a finding.
std::string FaultKind(const Step& step, const std::string& fault, std::string_view network,
                      std::string_view context) {
    if (fault.empty()) return {};
    if (step.verb == "expect-kept")
        return fault.starts_with(ExploreSteps::kNeverMade) ? "" : "an edit is lost" + std::string(context);
    if (step.verb == "expect-entry") return std::string(kPickKind);
    if (step.verb == "expect-idle") return "the client stays busy with nothing on its way";
    if (step.verb == "wait-view") return "a view change does not work" + std::string(context);
    if (Contains(fault, "ate ") && Contains(fault, "the client was busy"))
        return "keys typed into an idle client are eaten as if it were busy";
    if (Contains(fault, "no command manager took the keys")) return "the application's keys are off";
    if (const std::string message = ShownMessage(fault); !message.empty())
        return network == "none" ? MessageKind(Trimmed(message)) : "";
    if (Contains(fault, "did not start within") || Contains(fault, "did not sign off within"))
        return network == "none" ? "the application does not start" : "";
    return {};
}

// The explorer's catalogue of gestures, weighted toward what users do: each finds what it acts on in
// the window as it is, or answers that it has nothing to act on.
struct GestureKind {
    std::string_view name;
    double weight;
};
constexpr GestureKind kGestures[] = {
    {"type", 18},    {"key", 14},        {"click-field", 14}, {"click-cell", 10},  {"button", 8},
    {"tab", 6},      {"field-popup", 5}, {"cell-popup", 4},   {"menu", 3},         {"toolbar", 2.5},
    {"tree", 2.5},   {"history", 2},     {"heading", 2},      {"address", 1.5},    {"thread", 1.5},
    {"scroll", 1.5}, {"clear", 1.5},     {"query", 1},        {"context-menu", 1}, {"applet-menu", 1},
    {"node", 1},     {"drag-row", 0.7},  {"toggle", 0.5},
};

// One exploration: its runs, findings and tally.
class Explorer {
public:
    Explorer(platform::HeadlessBackend& backend, const ExploreOptions& options)
        : backend_(backend),
          options_(options),
          watchdog_(options.stepBoundSeconds, [this] { WriteLastWord("a step never ends"); }) {}

    int Run();
    // Called when a step never ends, or when a sanitizer reports and the process is about to end: the run
    // so far is the finding, unshrunk.
    void WriteLastWord(std::string_view kind);

private:
    // ----- Runs -----
    void RunOnce(uint64_t seed, const std::string& network);
    std::vector<Unit> StartUnits() const;
    // Plays the unit's lines one by one, recording each with the answers its dialogs got ahead of it; stops
    // at a step whose fault says something of the client (answered in `kind`).
    // With `continues`, the lines go on the gesture recorded last (the steps that follow on what its first
    // step opened).
    bool PlayUnit(Stage& stage, Unit& unit, std::string& kind, std::string& what, bool continues = false);
    // Plays one line within a unit being recorded; answers what it brought.
    Observed PlayLine(Stage& stage, Unit& recorded, const Step& step);
    // Chooses and plays the next gesture.
    Unit Gesture(Stage& stage, std::mt19937_64& random, const std::string& network, std::string& kind,
                 std::string& what);
    // The checks after a gesture: on a failure, the step that shows it is added to the unit and the
    // finding's kind and text answered.
    bool Check(Stage& stage, Unit& unit, std::string& kind, std::string& what);
    // A view change through the screen tabs: the user clicks another screen's tab and waits for its view.
    bool Probe(Stage& stage, std::mt19937_64& random, Unit& unit, std::string& kind, std::string& what);
    std::vector<Step> Faults(std::mt19937_64& random, const std::string& network, std::string_view gesture);
    void NoteEdit(Stage& stage, const std::string& gesture, const Unit& unit);
    // Takes out of the run's file the failed wait of the view change `fromEnd` units from its end, which
    // the run went past.
    void ForgetFailedWait(size_t fromEnd);
    // What a check's kind names of what came before it: the gesture before a lost edit, the fault of the
    // network that met a view or page before a view change that does not work.
    std::string Context(std::string_view verb) const;

    // ----- Findings -----
    void Record(Finding finding);
    // Replays the lines as `karvel --steps` plays them; answers the kind of what the first failing step
    // shows (empty when none fails or the failure is no finding). With `pictures`, the pictures of the last
    // steps go to that folder.
    std::string Replay(const std::vector<Step>& lines, const std::string& network,
                       const std::filesystem::path& folder, const std::filesystem::path* pictures,
                       std::string* what);
    void Shrink(Finding& finding, const std::filesystem::path& folder);
    void WriteFinding(const Finding& finding, size_t number);
    void PrintTally(double minutes);

    platform::HeadlessBackend& backend_;
    ExploreOptions options_;
    Watchdog watchdog_;
    std::filesystem::path templateStore_;
    Tally tally_;
    std::vector<Finding> findings_;
    std::set<std::string> kinds_;
    Clock::time_point runDeadline_;
    Clock::time_point shrinkDeadline_;
    // The findings' last replays, for their pictures and trace, end with the shrink budget too.
    Clock::time_point writeDeadline_;
    int replays_ = 0;

    // The run in play, for the checks and for a last word when the client hangs.
    std::mutex runMutex_;
    std::vector<Unit> runUnits_;
    uint64_t runSeed_ = 0;
    std::string runNetwork_;

    // The model of what the user typed: an edit of a record's field, as the field showed it last.
    TypedEdits edits_;
    size_t messagesShown_ = 0;
    // What the last gestures brought, for the kind of what follows.
    std::vector<std::string> lastFaults_;
    std::optional<Step> lastGesture_;
    // The last gesture as a finding's file ends with it, where it differs from the run's (a message left
    // unanswered).
    std::optional<Unit> findingUnit_;
    std::set<std::string> accelerators_;
};

// ----- What the window shows -----

const sample::ViewDef* ShownViewDef(Stage& stage) {
    const std::u16string name = stage.GetSession().MainViewName();
    return name.empty() ? nullptr : stage.Steps().Definitions().FindView(U8(name));
}

// A form field the user can click and type into now.
struct FieldOnShow {
    std::string applet;
    const sample::ControlDef* control = nullptr;
    const sample::FieldDef* field = nullptr;
    std::string busComp;
    CKXJGenCtrl* native = nullptr;
};

std::vector<FieldOnShow> FormFields(Stage& stage) {
    std::vector<FieldOnShow> fields;
    const sample::ViewDef* view = ShownViewDef(stage);
    if (!view) return fields;
    for (const sample::AppletDef& applet : view->applets) {
        if (applet.kind != sample::AppletKind::Form || applet.popup) continue;
        const sample::BusCompDef* busComp = stage.Steps().Definitions().FindBusComp(applet.busComp);
        for (const sample::ControlDef& control : applet.controls) {
            if (control.field.empty() || control.uiType == "CustomControl" || control.uiType == "JavaApplet")
                continue;
            CKXJGenCtrl* native = WritableField(stage.GetSession(), applet.name, control.name);
            if (!native) continue;
            fields.push_back({applet.name, &control, busComp ? busComp->FindField(control.field) : nullptr,
                              applet.busComp, native});
        }
    }
    return fields;
}

// The form field that has the keyboard focus; nullopt when none has.
std::optional<FieldOnShow> FocusedField(Stage& stage) {
    const HWND focus = platform::GetFocus();
    if (!focus) return std::nullopt;
    for (FieldOnShow& field : FormFields(stage)) {
        const HWND window = field.native->GetControlWindow();
        if (focus == window || platform::IsChild(window, focus)) return field;
    }
    return std::nullopt;
}

struct ListOnShow {
    const sample::AppletDef* applet = nullptr;
    CKXBriskList* list = nullptr;
    std::vector<const sample::ControlDef*> columns;  // those the list shows
};

std::vector<ListOnShow> Lists(Stage& stage) {
    std::vector<ListOnShow> lists;
    const sample::ViewDef* view = ShownViewDef(stage);
    CKXAxView* client = MainView(stage.GetSession());
    if (!view || !client) return lists;
    for (const sample::AppletDef& applet : view->applets) {
        if (applet.kind != sample::AppletKind::List || applet.popup || applet.html) continue;
        auto* shown = dynamic_cast<CKXAxListApplet*>(client->GetApplet(U16(applet.name)));
        if (!shown) continue;
        platform::ComPtr<IKXBriskList> face;
        (void)shown->GetListCtrl(face.Receive());
        auto* list = static_cast<CKXBriskList*>(face.Get());
        if (!list || !list->GetControlWindow() || !platform::IsWindowVisible(list->GetControlWindow()) ||
            list->Rows().empty())
            continue;
        ListOnShow found{&applet, list, {}};
        for (const sample::ControlDef& control : applet.controls) {
            const CKXAxControl* column = shown->GetControl(U16(control.name));
            if (column && column->m_colNum >= 1 &&
                static_cast<size_t>(column->m_colNum) <= list->Columns().size())
                found.columns.push_back(&control);
        }
        if (!found.columns.empty()) lists.push_back(std::move(found));
    }
    return lists;
}

// The buttons of the view's applets that show enabled now (an enabled button is a link the page draws).
std::vector<std::pair<std::string, std::string>> Buttons(Stage& stage) {
    std::vector<std::pair<std::string, std::string>> buttons;
    const sample::ViewDef* view = ShownViewDef(stage);
    CKXAxView* client = MainView(stage.GetSession());
    if (!view || !client) return buttons;
    for (const sample::AppletDef& applet : view->applets) {
        CKXAxApplet* shown = client->GetApplet(U16(applet.name));
        if (!shown || applet.popup) continue;
        for (const sample::ControlDef& button : applet.buttons) {
            CKXAxControl* control = shown->GetControl(U16(button.name));
            if (control && stage.GetSession().ElementText(U8(control->GetInputName()) + "_mb"))
                buttons.emplace_back(applet.name, button.name);
        }
    }
    return buttons;
}

// The texts of a page's links "<prefix>0", "<prefix>1" and on.
std::vector<std::string> Links(Session& session, std::string_view prefix) {
    std::vector<std::string> texts;
    for (int i = 0; i < 64; ++i) {
        const std::optional<std::u16string> text =
            session.ElementText(std::string(prefix) + std::to_string(i));
        if (!text) break;
        texts.push_back(U8(*text));
    }
    return texts;
}

template <typename T>
const T& Pick(std::mt19937_64& random, const std::vector<T>& items) {
    return items[static_cast<size_t>(random() % items.size())];
}

int Between(std::mt19937_64& random, int low, int high) {
    return low + static_cast<int>(random() % static_cast<uint64_t>(high - low + 1));
}

bool Chance(std::mt19937_64& random, double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; }

// A text a user might type into a field of that type: usual values, edge values and text of other scripts.
std::string TextFor(std::mt19937_64& random, const sample::FieldDef* field,
                    const std::vector<std::string>& entries) {
    using sample::FieldType;
    const FieldType type = field ? field->type : FieldType::Text;
    if (!entries.empty()) {
        // A pick list: an entry, its first letters, or text none begins with.
        const std::string& entry = Pick(random, entries);
        switch (Between(random, 0, 3)) {
            case 0:
                return entry;
            case 1:
                return entry.substr(0, std::max<size_t>(1, entry.size() / 3));
            case 2:
                return "zz top";
            default:
                return Lower(entry.substr(0, 2));
        }
    }
    static const std::vector<std::string> kTexts = {"Harbor",
                                                    "Nordic Trade",
                                                    "Zoë Ñúñez",
                                                    "東京都港区",
                                                    "Ωμέγα",
                                                    "Привет",
                                                    "שלום",
                                                    "مرحبا",
                                                    "O'Brien & \"Sons\" <b>",
                                                    "100%",
                                                    " padded ",
                                                    "a\\b",
                                                    "Smörgåsbord AB",
                                                    "x",
                                                    "Ünïcödé 😀",
                                                    "LONG-" + std::string(70, 'w'),
                                                    "Straße 7"};
    static const std::vector<std::string> kNumbers = {"0",   "-1",    "12345.678", "1e3", "99999999999999",
                                                      "abc", "1,234", "0.5",       "-0"};
    static const std::vector<std::string> kCurrencies = {
        "$1,234.50", "-0.01", "12345678901234.567", "€5", "7", "1.2345", "abc"};
    static const std::vector<std::string> kDates = {"02/29/2024", "12/31/9999", "01/01/0001", "13/13/2020",
                                                    "06/15/2025", "2/3/24",     "tomorrow"};
    static const std::vector<std::string> kDateTimes = {"01/15/2027 09:30:00 AM", "12/31/9999 11:59:59 PM",
                                                        "06/15/2025 25:00", "02/29/2024 12:00:00 PM"};
    static const std::vector<std::string> kPhones = {"(555) 123-4567", "+44 20 7946 0958", "12", "abc",
                                                     "+81 3-1234-5678"};
    switch (type) {
        case FieldType::Number:
        case FieldType::Integer:
            return Pick(random, kNumbers);
        case FieldType::Currency:
            return Pick(random, kCurrencies);
        case FieldType::Date:
            return Pick(random, kDates);
        case FieldType::DateTime:
        case FieldType::UtcDateTime:
            return Pick(random, kDateTimes);
        case FieldType::Phone:
            return Pick(random, kPhones);
        default:
            return Pick(random, kTexts);
    }
}

std::string KeyName(std::mt19937_64& random, const std::set<std::string>& accelerators) {
    static constexpr std::pair<std::string_view, int> kKeys[] = {
        {"Tab", 6},    {"Shift+Tab", 2}, {"Enter", 3}, {"Escape", 2},    {"Down", 3},
        {"Up", 2},     {"Home", 1},      {"End", 1},   {"Backspace", 2}, {"Delete", 1},
        {"PageUp", 1}, {"PageDown", 1},  {"Ctrl+S", 1}};
    int total = 0;
    for (const auto& [name, weight] : kKeys)
        total += weight;
    if (!accelerators.empty() && Chance(random, 0.15)) {
        const std::vector<std::string> known(accelerators.begin(), accelerators.end());
        return Pick(random, known);
    }
    int roll = Between(random, 0, total - 1);
    for (const auto& [name, weight] : kKeys) {
        if (roll < weight) return std::string(name);
        roll -= weight;
    }
    return "Tab";
}

Step MakeStep(std::string verb, std::vector<std::string> arguments = {}) {
    Step step;
    step.verb = std::move(verb);
    step.arguments = std::move(arguments);
    return step;
}

bool IsGestureStep(const Step& step) { return step.verb != "fault" && !Session::IsAnswerStep(step.verb); }

std::string SlugOf(std::string_view kind) {
    std::string slug;
    for (char c : kind) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += c;
        } else if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
        if (slug.size() >= 48) break;
    }
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    return slug;
}

std::vector<Step> Lines(const std::vector<Unit>& units) {
    std::vector<Step> lines;
    for (const Unit& unit : units)
        lines.insert(lines.end(), unit.lines.begin(), unit.lines.end());
    return lines;
}

void WriteSteps(const std::filesystem::path& file, const std::string& header,
                const std::vector<Step>& lines) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << header;
    for (const Step& step : lines)
        out << step.Text() << "\n";
}

// ----- The explorer -----

std::vector<Unit> Explorer::StartUnits() const {
    // The browser prints backgrounds, as the application's start-up check wants, and the user signs on.
    return {Unit{"sign-on",
                 {MakeStep("print-background", {"on"}), MakeStep("sign-on", {"demo", options_.password})}}};
}

Observed Explorer::PlayLine(Stage& stage, Unit& recorded, const Step& step) {
    Observed seen = stage.Play(step);
    // The answers the step's dialogs got go ahead of it, so that the file replays them.
    for (const std::string& answer : seen.answers)
        recorded.lines.push_back(MakeStep("answer-dialog", {answer}));
    recorded.lines.push_back(step);
    ++tally_.steps;
    for (const MetFault& met : seen.met) {
        ++tally_.faultsMet[met.fault.kind + " " + met.fault.which];
        lastFaults_.push_back(met.fault.kind + " " + met.fault.which);
    }
    for (const std::string& message : seen.messages)
        ++tally_.messages[Normalized(message)];
    messagesShown_ += seen.messages.size();
    if (IsGestureStep(step) && !step.verb.starts_with("expect")) lastGesture_ = step;
    {
        const std::lock_guard guard(runMutex_);
        runUnits_.back() = recorded;
    }
    return seen;
}

bool Explorer::PlayUnit(Stage& stage, Unit& unit, std::string& kind, std::string& what, bool continues) {
    Unit recorded{unit.gesture, {}};
    {
        const std::lock_guard guard(runMutex_);
        if (continues && !runUnits_.empty()) {
            recorded = runUnits_.back();
        } else {
            runUnits_.push_back(recorded);
        }
    }
    for (const Step& step : unit.lines) {
        const Observed seen = PlayLine(stage, recorded, step);
        if (!IsGestureStep(step)) continue;
        if (seen.took > std::chrono::seconds(options_.stepBoundSeconds)) {
            std::string faults;
            for (const MetFault& met : seen.met)
                faults += (faults.empty() ? " with " : ", ") + met.fault.kind + " " + met.fault.which;
            kind = "a step runs past its bound: " + step.verb + faults;
            what = "the step " + Quote(ShownText(step)) + " took " + std::to_string(seen.took.count()) +
                   " ms, past its bound of " + std::to_string(options_.stepBoundSeconds) + " s";
        }
        // What the client said: a message on a sound network that is no answer to the user's mistake.
        if (kind.empty() && runNetwork_ == "none") {
            for (const std::string& message : seen.messages) {
                if (message.starts_with("the dialog ") || message.starts_with("the question ") ||
                    MessageKind(message).empty())
                    continue;
                kind = MessageKind(message);
                what = "the step " + Quote(ShownText(step)) + " brought the message " + Quote(message);
                // The finding's file ends with the step that shows it, unanswered as `karvel --steps` leaves
                // it: the answers its dialogs got, just ahead of it, go. The run keeps them.
                Unit shown = recorded;
                shown.lines.pop_back();
                while (!shown.lines.empty() && shown.lines.back().verb == "answer-dialog")
                    shown.lines.pop_back();
                shown.lines.push_back(step);
                findingUnit_ = std::move(shown);
                break;
            }
        }
        if (kind.empty()) {
            const std::string faultKind = FaultKind(step, seen.fault, runNetwork_, Context(step.verb));
            if (!faultKind.empty()) {
                kind = faultKind;
                what = "the step " + Quote(ShownText(step)) + " failed: " + seen.fault;
            } else if (!seen.fault.empty()) {
                ++tally_.refused;
                // It did nothing, so the file leaves it out: a replay, which stops at a step that fails, then
                // goes on past it as the run did.
                if (seen.answers.empty()) recorded.lines.pop_back();
            }
        }
        if (!kind.empty()) break;
    }
    unit = recorded;
    {
        const std::lock_guard guard(runMutex_);
        runUnits_.back() = recorded;
    }
    return kind.empty();
}

std::string Explorer::Context(std::string_view verb) const {
    if (verb == "expect-kept" && lastGesture_) {
        const Step& road = *lastGesture_;
        if (road.verb != "enter-address" && road.verb != "enter-site-address") return " after " + road.verb;
        const std::string& address = road.arguments[0];
        const std::string shape = address.starts_with("javascript:") ? "a javascript: text"
                                  : Contains(address, "away")        ? "another site"
                                  : Contains(address, "#")           ? "the application's address#fragment"
                                  : Contains(address, "?")           ? "the application's address?query"
                                                                     : "the application's own address";
        return " after typing " + shape + " into the address bar";
    }
    if (verb == "wait-view") {
        for (auto fault = lastFaults_.rbegin(); fault != lastFaults_.rend(); ++fault)
            if (fault->ends_with(" view") || fault->ends_with(" page")) return " after " + *fault;
    }
    return {};
}

std::vector<Step> Explorer::Faults(std::mt19937_64& random, const std::string& network,
                                   std::string_view gesture) {
    std::vector<Step> faults;
    if (network == "none" || !Chance(random, 0.3)) return faults;
    // A gesture that loads pages meets the faults of pages more often; the rest meet the requests'.
    const bool loads = gesture == "tab" || gesture == "history" || gesture == "address" ||
                       gesture == "thread" || gesture == "sign-on" || gesture == "leave";
    // A gesture that loads the application's pages again (an address, Back, a new sign-on) fetches its style
    // sheets and frames too.
    const bool reloads =
        gesture == "history" || gesture == "address" || gesture == "sign-on" || gesture == "leave";
    std::vector<std::string> targets = {"rpc", "rpc", "rpc"};
    if (loads) targets = {"view", "view", "page", "rpc"};
    if (reloads) targets = {"style", "style", "page", "view", "rpc"};
    const std::string which = Pick(random, targets);
    std::vector<std::pair<std::string, int64_t>> kinds = {{"latency", Between(random, 100, 3000)},
                                                          {"silent", Between(random, 1000, 8000)},
                                                          {"reset", 0},
                                                          {"error", 0},
                                                          {"missing", 0},
                                                          {"redirect", 0},
                                                          {"cut", 0}};
    if (which == "style" || which == "page") {
        // A style sheet or frame the server sends slowly, or not at all within the client's own limit.
        kinds = {{"latency", Between(random, 25000, 60000)},
                 {"latency", Between(random, 25000, 60000)},
                 {"silent", Between(random, 25000, 60000)},
                 {"latency", Between(random, 100, 3000)},
                 {"reset", 0},
                 {"missing", 0},
                 {"cut", 0}};
    }
    if (network == "hostile") {
        kinds.emplace_back("signon", 0);
        kinds.emplace_back("signon", 0);
        kinds.emplace_back("garbage", Between(random, 1, 1000000));
        if (which == "rpc") {
            for (std::string_view note : {"repeat", "reorder", "add", "drop"})
                kinds.emplace_back(std::string(note), Between(random, 1, 1000000));
        }
    }
    const auto& [kind, value] = Pick(random, kinds);
    faults.push_back(MakeStep("fault", {kind, which, std::to_string(value)}));
    ++tally_.faultsArmed;
    return faults;
}

Unit Explorer::Gesture(Stage& stage, std::mt19937_64& random, const std::string& network, std::string& kind,
                       std::string& what) {
    Session& session = stage.GetSession();
    // A page without the application (the engine's sign-on page, another site, a text): the user signs
    // on again.
    if (!session.Application()) {
        Unit unit{"sign-on", Faults(random, network, "sign-on")};
        unit.lines.push_back(MakeStep("sign-on", {"demo", options_.password}));
        (void)PlayUnit(stage, unit, kind, what);
        return unit;
    }
    double total = 0;
    for (const GestureKind& gesture : kGestures)
        total += gesture.weight;
    // Without a view (as the application starts) the user goes to one by its tabs. With a record typed into
    // and not saved, the user now and then leaves it by a road of the browser's.
    const bool viewless = session.MainViewName().empty();
    const bool leaving = !viewless && !edits_.Empty() && Chance(random, 0.3);
    for (int attempt = 0; attempt < 8; ++attempt) {
        double roll = std::uniform_real_distribution<>(0, total)(random);
        std::string_view name = kGestures[0].name;
        for (const GestureKind& gesture : kGestures) {
            if (roll < gesture.weight) {
                name = gesture.name;
                break;
            }
            roll -= gesture.weight;
        }
        if (viewless) name = "tab";
        if (leaving) name = Chance(random, 0.6) ? "address" : "history";
        std::vector<Step> steps;
        // The steps after the first, chosen once it has played: the popup or menu it opens decides them.
        std::function<std::vector<Step>()> then;
        const std::optional<FieldOnShow> focused = FocusedField(stage);
        if (name == "type") {
            if (!platform::GetFocus()) continue;
            std::vector<std::string> entries;
            if (focused && focused->field && !focused->field->pickList.empty())
                entries = stage.Steps().Entries(focused->busComp, focused->field->name);
            steps.push_back(MakeStep("type", {TextFor(random, focused ? focused->field : nullptr, entries)}));
        } else if (name == "key") {
            if (!platform::GetFocus()) continue;
            steps.push_back(MakeStep("key", {KeyName(random, accelerators_)}));
        } else if (name == "clear") {
            if (!focused) continue;
            steps = {MakeStep("key", {"Home"}), MakeStep("key", {"Shift+End"}), MakeStep("key", {"Delete"})};
        } else if (name == "click-field") {
            const std::vector<FieldOnShow> fields = FormFields(stage);
            if (fields.empty()) continue;
            const FieldOnShow& field = Pick(random, fields);
            steps.push_back(MakeStep("click", {field.applet, field.control->name}));
        } else if (name == "field-popup") {
            std::vector<FieldOnShow> fields;
            for (const FieldOnShow& field : FormFields(stage)) {
                const RECT& drop = field.native->GetControlTypeCode() == CTRL_TEXTAREA
                                       ? field.native->GetEditorButtonRect()
                                       : field.native->GetDropButtonRect();
                if (drop.right > drop.left) fields.push_back(field);
            }
            if (fields.empty()) continue;
            const FieldOnShow field = Pick(random, fields);
            steps.push_back(MakeStep("click-drop", {field.applet, field.control->name}));
            then = [&stage, &random, field, this]() -> std::vector<Step> {
                std::string ignored;
                CKXJGenCtrl* native =
                    stage.GetSession().FieldControl(field.applet, field.control->name, ignored);
                if (!native || !native->IsPopupOpen()) return {};
                if (native->GetDatePopup() && Chance(random, 0.6))
                    return {MakeStep("click-calendar", {field.applet, field.control->name,
                                                        std::to_string(Between(random, 1, 28))})};
                std::vector<std::string> entries;
                if (field.field && !field.field->pickList.empty())
                    entries = stage.Steps().Entries(field.busComp, field.field->name);
                switch (Between(random, 0, 3)) {
                    case 0:
                        return {MakeStep("key", {"Down"}), MakeStep("key", {"Enter"})};
                    case 1:
                        return {MakeStep("type", {TextFor(random, field.field, entries)}),
                                MakeStep("key", {Chance(random, 0.5) ? "Enter" : "Tab"})};
                    case 2:
                        return {MakeStep("key", {"Escape"})};
                    default:
                        return {MakeStep("key", {"Up"}), MakeStep("key", {"Tab"})};
                }
            };
        } else if (name == "click-cell" || name == "cell-popup" || name == "heading" || name == "scroll" ||
                   name == "node" || name == "drag-row") {
            const std::vector<ListOnShow> lists = Lists(stage);
            if (lists.empty()) continue;
            const ListOnShow& list = Pick(random, lists);
            const std::string applet = list.applet->name;
            const std::string row =
                std::to_string(Between(random, 1, static_cast<int>(list.list->Rows().size())));
            const sample::ControlDef* column = Pick(random, list.columns);
            if (name == "click-cell") {
                steps.push_back(MakeStep("click-cell", {applet, row, column->name}));
            } else if (name == "cell-popup") {
                std::vector<const sample::ControlDef*> popups;
                for (const sample::ControlDef* control : list.columns)
                    if (control->uiType != "JText" && control->uiType != "PlainText" &&
                        !control->field.empty())
                        popups.push_back(control);
                if (popups.empty()) continue;
                const sample::ControlDef* cell = Pick(random, popups);
                if (Chance(random, 0.5)) {
                    steps.push_back(MakeStep("click-cell-drop", {applet, row, cell->name}));
                } else {
                    steps = {MakeStep("click-cell", {applet, row, cell->name}), MakeStep("key", {"Down"})};
                }
                then = [&random]() -> std::vector<Step> {
                    switch (Between(random, 0, 2)) {
                        case 0:
                            return {MakeStep("key", {"Down"}), MakeStep("key", {"Enter"})};
                        case 1:
                            return {MakeStep("type", {"zz top"}), MakeStep("key", {"Enter"})};
                        default:
                            return {MakeStep("key", {"Escape"})};
                    }
                };
            } else if (name == "heading") {
                std::vector<const sample::ControlDef*> sortable;
                for (const sample::ControlDef* control : list.columns)
                    if (control->sortable) sortable.push_back(control);
                switch (Between(random, 0, 3)) {
                    case 0:
                        if (sortable.empty()) continue;
                        steps.push_back(MakeStep("click-heading", {applet, Pick(random, sortable)->name}));
                        break;
                    case 1:
                        steps.push_back(
                            MakeStep("drag-heading-edge",
                                     {applet, column->name, std::to_string(Between(random, 8, 240))}));
                        break;
                    case 2:
                        steps.push_back(MakeStep("drag-heading",
                                                 {applet, column->name, Pick(random, list.columns)->name}));
                        break;
                    default:
                        steps.push_back(MakeStep("double-click-heading", {applet, column->name}));
                }
            } else if (name == "scroll") {
                static const std::vector<std::string> kParts = {"PageDown", "PageUp", "Down",
                                                                "Up",       "Right",  "Left"};
                steps.push_back(MakeStep("click-scroll", {applet, Pick(random, kParts)}));
            } else if (name == "node") {
                steps.push_back(MakeStep("click-node", {applet, row}));
            } else {
                if (lists.size() < 2) continue;
                const ListOnShow& target = Pick(random, lists);
                if (target.applet == list.applet) continue;
                steps.push_back(MakeStep(Chance(random, 0.3) ? "drag-row-cancel" : "drag-row",
                                         {applet, row, target.applet->name}));
            }
        } else if (name == "button") {
            const auto buttons = Buttons(stage);
            if (buttons.empty()) continue;
            const auto& [applet, button] = Pick(random, buttons);
            steps.push_back(MakeStep("click", {applet, button}));
        } else if (name == "tab") {
            std::vector<std::pair<std::string, std::string>> tabs;
            for (std::string_view control : {"screen", "view", "sub-view", "picker"}) {
                std::string ignored;
                CKXCoUINavCtrl* nav = session.NavControl(control, ignored);
                if (!nav) continue;
                for (const auto* items : {&nav->GetDisplayedTabs(), &nav->GetDisplayedLinks()})
                    for (const NavCtrlItem* item : *items)
                        tabs.emplace_back(std::string(control), U8(item->caption));
            }
            if (tabs.empty()) continue;
            const auto& [control, caption] = Pick(random, tabs);
            steps.push_back(MakeStep("click-tab", {control, caption}));
        } else if (name == "thread") {
            const std::vector<std::string> links = Links(session, "k_tb_");
            if (links.empty()) continue;
            steps.push_back(MakeStep("click-thread", {Pick(random, links)}));
        } else if (name == "toolbar") {
            const std::vector<std::string> buttons = Links(session, "k_tbi_");
            if (buttons.empty()) continue;
            steps.push_back(MakeStep("click-toolbar", {Pick(random, buttons)}));
        } else if (name == "menu" || name == "applet-menu" || name == "context-menu") {
            if (name == "menu") {
                const std::vector<std::string> menus = Links(session, "k_menu_");
                if (menus.empty()) continue;
                steps.push_back(MakeStep("open-menu", {Pick(random, menus)}));
            } else if (name == "applet-menu") {
                const sample::ViewDef* view = ShownViewDef(stage);
                std::vector<std::string> applets;
                for (const sample::AppletDef& applet :
                     view ? view->applets : std::vector<sample::AppletDef>{})
                    if (applet.menu) applets.push_back(applet.name);
                if (applets.empty()) continue;
                steps.push_back(MakeStep("click-applet-menu", {Pick(random, applets)}));
            } else {
                const std::vector<FieldOnShow> fields = FormFields(stage);
                const std::vector<ListOnShow> lists = Lists(stage);
                if (!lists.empty() && (fields.empty() || Chance(random, 0.5))) {
                    const ListOnShow& list = Pick(random, lists);
                    steps.push_back(MakeStep(
                        "right-click-cell",
                        {list.applet->name,
                         std::to_string(Between(random, 1, static_cast<int>(list.list->Rows().size()))),
                         Pick(random, list.columns)->name}));
                } else if (!fields.empty()) {
                    const FieldOnShow& field = Pick(random, fields);
                    steps.push_back(MakeStep("right-click", {field.applet, field.control->name}));
                } else {
                    continue;
                }
            }
            then = [&session, &random, this]() -> std::vector<Step> {
                std::vector<std::string> items;
                for (const std::u16string& item : session.MenuItems()) {
                    if (item == u"-" || item.starts_with(u"(")) continue;
                    const std::string text = U8(item);
                    const size_t tab = text.find('\t');
                    if (tab != std::string::npos) {
                        // The shortcut it names, for the keys to come.
                        if (ParseKey(text.substr(tab + 1))) accelerators_.insert(text.substr(tab + 1));
                        items.push_back(text.substr(0, tab));
                    } else {
                        items.push_back(text);
                    }
                }
                if (items.empty()) return {};
                return {MakeStep("click-menu", {Pick(random, items)})};
            };
        } else if (name == "tree") {
            const sample::ViewDef* view = ShownViewDef(stage);
            CKXAxView* client = MainView(session);
            std::vector<std::pair<std::string, std::string>> items;
            for (const sample::AppletDef& applet : view ? view->applets : std::vector<sample::AppletDef>{}) {
                auto* tree =
                    client ? dynamic_cast<CKXAxTreeApplet*>(client->GetApplet(U16(applet.name))) : nullptr;
                auto* control = tree ? static_cast<CKXTreeCtrl*>(tree->GetTreeCtrl()) : nullptr;
                const HWND window = control ? control->GetTreeWindow() : nullptr;
                if (!window || !platform::IsWindowVisible(window)) continue;
                for (HTREEITEM item = platform::TreeView_GetRoot(window); item && items.size() < 200;
                     item = platform::TreeView_GetNextVisible(window, item))
                    items.emplace_back(applet.name, U8(TreeItemText(window, item)));
            }
            if (items.empty()) continue;
            const auto& [applet, item] = Pick(random, items);
            steps.push_back(MakeStep(Chance(random, 0.5) ? "tree-expand" : "tree-select", {applet, item}));
        } else if (name == "history") {
            steps.push_back(MakeStep(Chance(random, 0.6) ? "back" : "forward"));
        } else if (name == "address") {
            // The application's own address in its shapes, a text address and another site.
            static const std::vector<std::string> kPaths = {"/karvel/start.zor", "/karvel/start.zor?x=1",
                                                            "/karvel/start.zor#frag", "/away.html"};
            if (Chance(random, 0.25)) {
                steps.push_back(MakeStep("enter-address", {"javascript:'Typed text'"}));
            } else {
                steps.push_back(MakeStep("enter-site-address", {Pick(random, kPaths)}));
            }
        } else if (name == "query") {
            const sample::ViewDef* view = ShownViewDef(stage);
            if (!view || view->queries.empty()) continue;
            steps.push_back(MakeStep("run-query", {Pick(random, view->queries).name}));
        } else if (name == "toggle") {
            const sample::ViewDef* view = ShownViewDef(stage);
            if (!view || view->toggles.empty()) continue;
            const std::vector<size_t>& group = Pick(random, view->toggles);
            const size_t shown = group.front();
            steps.push_back(
                MakeStep("toggle", {view->applets[shown].name, view->applets[Pick(random, group)].title}));
        }
        if (steps.empty()) continue;

        Unit unit{std::string(name), Faults(random, network, leaving ? "leave" : name)};
        unit.lines.insert(unit.lines.end(), steps.begin(), steps.end());
        ++tally_.gestures[std::string(name)];
        if (!PlayUnit(stage, unit, kind, what) || !then) return unit;
        // The steps that follow on what the first opened, played as part of the same gesture.
        Unit more{unit.gesture, then()};
        if (!more.lines.empty()) {
            (void)PlayUnit(stage, more, kind, what, true);
            return more;
        }
        return unit;
    }
    // Nothing to act on by the roll of the dice: a key on whatever has the focus.
    Unit unit{"key", {MakeStep("key", {"Tab"})}};
    ++tally_.gestures["key"];
    (void)PlayUnit(stage, unit, kind, what);
    return unit;
}

void Explorer::ForgetFailedWait(size_t fromEnd) {
    const std::lock_guard guard(runMutex_);
    if (runUnits_.size() < fromEnd) return;
    std::vector<Step>& lines = runUnits_[runUnits_.size() - fromEnd].lines;
    if (!lines.empty() && lines.back().verb == "wait-view") lines.pop_back();
}

void Explorer::NoteEdit(Stage& stage, const std::string& gesture, const Unit& unit) {
    for (const Step& step : unit.lines)
        if (IsGestureStep(step) && Discards(step)) edits_.Clear();
    if (gesture != "type" && gesture != "clear" && gesture != "key" && gesture != "field-popup") return;
    std::optional<TypedEdits::Edit> edit = stage.Steps().EditInFocus();
    if (!edit) return;
    const std::optional<std::string> stored = stage.Steps().Stored(edit->busComp, edit->rowId, edit->field);
    if (!stored) return;
    edit->messagesBefore = messagesShown_;
    const bool storedAlready = Trimmed(*stored) == Trimmed(edit->value);
    edits_.Typed(std::move(*edit), storedAlready);
}

bool Explorer::Check(Stage& stage, Unit& unit, std::string& kind, std::string& what) {
    const auto fail = [&](Step check) {
        const Observed seen = stage.Play(check);
        unit.lines.push_back(check);
        ++tally_.steps;
        kind = FaultKind(check, seen.fault.empty() ? "the check did not fail again" : seen.fault, runNetwork_,
                         Context(check.verb));
        what = seen.fault.empty() ? what : seen.fault;
        {
            const std::lock_guard guard(runMutex_);
            runUnits_.back() = unit;
        }
        return false;
    };
    // What the user typed: stored, still shown, or the user was told.
    using Edit = TypedEdits::Edit;
    const std::optional<Edit> lost = edits_.Lost(
        messagesShown_,
        [&](const Edit& edit) {
            const std::optional<std::string> stored =
                stage.Steps().Stored(edit.busComp, edit.rowId, edit.field);
            return stored && Trimmed(*stored) == Trimmed(edit.value);
        },
        [&](const Edit& edit) {
            return ClientHolds(stage.GetSession(), edit.busComp, edit.rowId, edit.field, edit.value);
        });
    if (lost) {
        what = "what the user typed into " + Quote(lost->field) + " of " + Quote(lost->busComp) + " " +
               lost->rowId + ", " + Quote(lost->value) + ", is gone";
        return fail(MakeStep("expect-kept", {lost->busComp, lost->rowId, lost->field, lost->value}));
    }
    // A bounded pick list's field holds one of its entries; a kind found already needs no second finding.
    if (!kinds_.contains(std::string(kPickKind))) {
        for (const auto& [applet, control] : stage.Steps().BoundedPicksOnShow())
            if (!stage.Steps().ExpectEntry(applet, control).empty())
                return fail(MakeStep("expect-entry", {applet, control}));
    }
    bool waited = false;
    if (!stage.Steps().ExpectIdle(&waited).empty()) return fail(MakeStep("expect-idle"));
    if (waited) {
        // The check gave a busy client time to settle before the next gesture: the file gives it too, or a
        // replay plays that gesture into a client the run did not meet (a tab click it eats while busy, a
        // view then never loaded) and goes its own way from there.
        unit.lines.push_back(MakeStep("expect-idle"));
        const std::lock_guard guard(runMutex_);
        runUnits_.back() = unit;
    }
    return true;
}

bool Explorer::Probe(Stage& stage, std::mt19937_64& random, Unit& unit, std::string& kind,
                     std::string& what) {
    Session& session = stage.GetSession();
    if (!session.Application()) return true;
    std::string ignored;
    CKXCoUINavCtrl* screens = session.NavControl("screen", ignored);
    if (!screens) return true;
    const sample::Definitions& definitions = stage.Steps().Definitions();
    const sample::ViewDef* shown = ShownViewDef(stage);
    std::vector<std::pair<std::string, std::string>> targets;
    for (const NavCtrlItem* item : screens->GetDisplayedTabs()) {
        for (const sample::ScreenDef& screen : definitions.screens()) {
            if (U16(screen.title) != item->caption || screen.views.empty()) continue;
            if (shown && shown->screen == screen.name) continue;
            targets.emplace_back(screen.title, screen.views.front());
        }
    }
    if (targets.empty()) return true;
    const auto& [caption, view] = Pick(random, targets);
    // A view change the client refused with a word (a record it could not save) is no fault; one that does
    // not come without a word is tried once more before it counts.
    const size_t shownBefore = messagesShown_;
    unit = Unit{"view-change", {MakeStep("click-tab", {"screen", caption}), MakeStep("wait-view", {view})}};
    std::string firstKind;
    std::string firstWhat;
    if (PlayUnit(stage, unit, firstKind, firstWhat)) return true;
    const bool told = messagesShown_ > shownBefore;
    if (told || !firstKind.starts_with("a view change")) {
        kind = told ? "" : firstKind;
        what = firstWhat;
        // The run goes on past a view change the user was told of; so does a replay, without its wait.
        if (told) ForgetFailedWait(1);
        return kind.empty();
    }
    Unit again{"view-change", {MakeStep("click-tab", {"screen", caption}), MakeStep("wait-view", {view})}};
    std::string againKind;
    if (PlayUnit(stage, again, againKind, what) || messagesShown_ > shownBefore) {
        if (!againKind.empty()) ForgetFailedWait(1);
        ForgetFailedWait(2);
        return true;
    }
    // The file ends with the first attempt, where a replay stops.
    {
        const std::lock_guard guard(runMutex_);
        runUnits_.pop_back();
    }
    kind = firstKind;
    what = firstWhat;
    return false;
}

void Explorer::RunOnce(uint64_t seed, const std::string& network) {
    ++tally_.runs;
    std::mt19937_64 random(seed);
    const std::filesystem::path folder =
        options_.out / "runs" / ("seed-" + std::to_string(seed) + "-" + network);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    {
        const std::lock_guard guard(runMutex_);
        runUnits_.clear();
        runSeed_ = seed;
        runNetwork_ = network;
    }
    edits_.Clear();
    lastFaults_.clear();
    lastGesture_.reset();
    Stage stage(backend_, templateStore_, folder, options_.password,
                std::max(5, options_.stepBoundSeconds - 5), true, watchdog_);
    std::string kind;
    std::string what;
    std::vector<Unit> units = StartUnits();
    bool going = PlayUnit(stage, units.front(), kind, what);
    const auto over = [&] { return Clock::now() >= runDeadline_; };
    int gestures = 0;
    const std::filesystem::path runFile = folder / "run.steps";
    std::vector<std::string> found;
    // A finding is noted with the run so far; the run goes on after one that leaves the client usable (a
    // message, a value refused, an edit lost), without the step that showed it, and ends after any other.
    const auto note = [&]() {
        std::vector<Unit> units;
        {
            const std::lock_guard guard(runMutex_);
            units = runUnits_;
        }
        if (findingUnit_ && !units.empty()) units.back() = *findingUnit_;
        findingUnit_.reset();
        if (!kinds_.contains(kind)) found.push_back(kind);
        Record({kind, what, seed, network, std::move(units), runFile, folder / "logs"});
        const bool usable = kind.starts_with("an error shows") || kind.starts_with("a field of a bounded") ||
                            kind.starts_with("an edit is lost");
        if (!usable) return false;
        {
            const std::lock_guard guard(runMutex_);
            if (!runUnits_.empty() && !runUnits_.back().lines.empty() &&
                runUnits_.back().lines.back().verb.starts_with("expect"))
                runUnits_.back().lines.pop_back();
        }
        edits_.Clear();
        kind.clear();
        what.clear();
        return true;
    };
    if (!going) going = note();
    while (going && gestures < options_.steps && !over()) {
        Unit unit = Gesture(stage, random, network, kind, what);
        ++gestures;
        if (kind.empty()) NoteEdit(stage, unit.gesture, unit);
        if (kind.empty()) (void)Check(stage, unit, kind, what);
        if (kind.empty() && gestures % kProbeEvery == 0) (void)Probe(stage, random, unit, kind, what);
        if (const std::u16string view = stage.GetSession().MainViewName(); !view.empty())
            ++tally_.views[U8(view)];
        if (!kind.empty()) going = note();
    }
    if (going) {
        Unit unit;
        if (Probe(stage, random, unit, kind, what)) {
            Unit last{"end", {}};
            {
                const std::lock_guard guard(runMutex_);
                runUnits_.push_back(last);
            }
            (void)Check(stage, last, kind, what);
        }
        if (!kind.empty()) (void)note();
    }
    std::vector<Unit> played;
    {
        const std::lock_guard guard(runMutex_);
        played = runUnits_;
    }
    WriteSteps(
        runFile,
        "# karvel explore --seed " + std::to_string(seed) + " --faults " + network + ": the run as played\n",
        Lines(played));
    std::string foundText;
    for (const std::string& one : found)
        foundText += (foundText.empty() ? ", found: " : "; ") + one;
    std::printf("run seed %llu (%s): %d gestures%s\n", static_cast<unsigned long long>(seed), network.c_str(),
                gestures, foundText.c_str());
    std::fflush(stdout);
}

void Explorer::Record(Finding finding) {
    if (!kinds_.insert(finding.kind).second) return;
    findings_.push_back(std::move(finding));
}

std::string Explorer::Replay(const std::vector<Step>& lines, const std::string& network,
                             const std::filesystem::path& folder, const std::filesystem::path* pictures,
                             std::string* what) {
    ++replays_;
    std::string kind;
    {
        Stage stage(backend_, templateStore_, folder, options_.password,
                    std::max(5, options_.stepBoundSeconds - 5), false, watchdog_);
        lastFaults_.clear();
        lastGesture_.reset();
        std::vector<std::string> pictureFiles;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Step& step = lines[i];
            if (!pictures && Clock::now() >= shrinkDeadline_) break;
            const Observed seen = stage.Play(step);
            for (const MetFault& met : seen.met)
                lastFaults_.push_back(met.fault.kind + " " + met.fault.which);
            if (IsGestureStep(step) && !step.verb.starts_with("expect") && seen.fault.empty())
                lastGesture_ = step;
            if (pictures) {
                const std::string name = StepPictureName(static_cast<int>(i + 1), step.verb);
                if (stage.GetSession().WriteScreenshot(*pictures / name)) pictureFiles.push_back(name);
                while (pictureFiles.size() > kLastPictures) {
                    std::error_code ignored;
                    std::filesystem::remove(*pictures / pictureFiles.front(), ignored);
                    pictureFiles.erase(pictureFiles.begin());
                }
            }
            if (IsGestureStep(step) && seen.took > std::chrono::seconds(options_.stepBoundSeconds)) {
                std::string faults;
                for (const MetFault& met : seen.met)
                    faults += (faults.empty() ? " with " : ", ") + met.fault.kind + " " + met.fault.which;
                kind = "a step runs past its bound: " + step.verb + faults;
                if (what)
                    *what = "the step " + Quote(ShownText(step)) + " took " +
                            std::to_string(seen.took.count()) + " ms";
                break;
            }
            if (!seen.fault.empty()) {
                kind = FaultKind(step, seen.fault, network, Context(step.verb));
                if (what) *what = "the step " + Quote(ShownText(step)) + " failed: " + seen.fault;
                break;
            }
        }
    }
    return kind;
}

void Explorer::Shrink(Finding& finding, const std::filesystem::path& folder) {
    // The units between the sign-on and the unit that shows the finding, removed in ever smaller pieces
    // while the rest still shows a finding of the same kind.
    if (finding.units.size() < 3) return;
    const Unit first = finding.units.front();
    const Unit last = finding.units.back();
    std::vector<Unit> middle(finding.units.begin() + 1, finding.units.end() - 1);
    int tries = 0;
    const auto shows = [&](const std::vector<Unit>& candidate) {
        if (Clock::now() >= shrinkDeadline_) return false;
        std::vector<Unit> units{first};
        units.insert(units.end(), candidate.begin(), candidate.end());
        units.push_back(last);
        const std::filesystem::path scratch = folder / ("try-" + std::to_string(++tries));
        const bool same = Replay(Lines(units), finding.network, scratch, nullptr, nullptr) == finding.kind;
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
        return same;
    };
    // A finding mostly follows from the gestures just before it: the last few are tried alone first.
    bool cut = shows({});
    if (cut) middle.clear();
    for (const size_t last : {size_t{3}, size_t{10}, size_t{30}}) {
        if (cut || middle.size() <= last) break;
        std::vector<Unit> tail(middle.end() - static_cast<ptrdiff_t>(last), middle.end());
        if ((cut = shows(tail))) middle = std::move(tail);
    }
    {
        size_t pieces = 2;
        while (middle.size() >= 1 && Clock::now() < shrinkDeadline_) {
            pieces = std::min(pieces, middle.size());
            const size_t size = (middle.size() + pieces - 1) / pieces;
            bool removed = false;
            for (size_t start = 0; start < middle.size() && !removed; start += size) {
                std::vector<Unit> rest(middle.begin(), middle.begin() + static_cast<ptrdiff_t>(start));
                rest.insert(rest.end(),
                            middle.begin() + static_cast<ptrdiff_t>(std::min(start + size, middle.size())),
                            middle.end());
                if (shows(rest)) {
                    middle = std::move(rest);
                    pieces = std::max<size_t>(pieces - 1, 2);
                    removed = true;
                }
            }
            if (removed) continue;
            if (pieces >= middle.size()) break;
            pieces = std::min(middle.size(), pieces * 2);
        }
    }
    finding.units = {first};
    finding.units.insert(finding.units.end(), middle.begin(), middle.end());
    finding.units.push_back(last);
}

void Explorer::WriteFinding(const Finding& finding, size_t number) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02zu-", number);
    const std::filesystem::path folder = options_.out / "findings" / (prefix + SlugOf(finding.kind));
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::copy_file(finding.runFile, folder / "run.steps",
                               std::filesystem::copy_options::overwrite_existing, ignored);
    const std::vector<Step> lines = Lines(finding.units);
    // The shrunk file replayed once more, with its pictures and its trace log, while the budget lasts; else
    // the run's trace log.
    std::string what;
    std::string replayed = finding.kind;
    bool replayedNow = false;
    if (Clock::now() < writeDeadline_) {
        const std::filesystem::path replay = options_.out / "replays" / (prefix + std::string("last"));
        std::filesystem::remove_all(replay, ignored);
        std::filesystem::create_directories(folder / "pictures", ignored);
        const std::filesystem::path pictures = folder / "pictures";
        replayed = Replay(lines, finding.network, replay, &pictures, &what);
        replayedNow = true;
        std::filesystem::copy(replay / "logs", folder / "trace", std::filesystem::copy_options::recursive,
                              ignored);
        std::filesystem::remove_all(replay, ignored);
    }
    if (!replayedNow || ignored) {
        ignored.clear();
        std::filesystem::copy(finding.logs, folder / "trace", std::filesystem::copy_options::recursive,
                              ignored);
    }
    std::ostringstream header;
    header << "# karvel explore finding: " << finding.kind << "\n"
           << "# " << finding.what << "\n"
           << "# Found by: karvel explore --seed " << finding.seed << " --faults " << finding.network << "\n"
           << "# Replay: karvel --steps " << (folder / "steps").string() << "\n"
           << "# The last step shows it"
           << (!replayedNow ? " (not replayed again: the shrink budget was spent; the trace is the run's)"
               : replayed == finding.kind
                   ? ""
                   : " (the last replay did not show it again: " +
                         (replayed.empty() ? std::string("it passed") : replayed) + ")")
           << ".\n";
    WriteSteps(folder / "steps", header.str(), lines);
    std::printf(
        "  %zu. %s\n     %s\n     seed %llu, network %s; %zu steps (of %zu played): %s\n", number,
        finding.kind.c_str(), finding.what.c_str(), static_cast<unsigned long long>(finding.seed),
        finding.network.c_str(), lines.size(),
        [&] {
            std::ifstream in(finding.runFile);
            size_t count = 0;
            for (std::string line; std::getline(in, line);)
                count += !line.empty() && line[0] != '#';
            return count;
        }(),
        (folder / "steps").string().c_str());
    std::fflush(stdout);
}

void Explorer::WriteLastWord(std::string_view kind) {
    std::vector<Unit> units;
    uint64_t seed = 0;
    std::string network;
    {
        const std::lock_guard guard(runMutex_);
        units = runUnits_;
        seed = runSeed_;
        network = runNetwork_;
    }
    const std::filesystem::path folder = options_.out / "findings" / SlugOf(kind);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    WriteSteps(folder / "steps",
               "# karvel explore finding: " + std::string(kind) + "\n# Found by: karvel explore --seed " +
                   std::to_string(seed) + " --faults " + network + "\n# The last step shows it (unshrunk).\n",
               Lines(units));
    std::printf("karvel explore: %s; the run is in %s\n", std::string(kind).c_str(),
                (folder / "steps").string().c_str());
    std::fflush(stdout);
}

void Explorer::PrintTally(double minutes) {
    const auto join = [](const std::map<std::string, int>& counts) {
        std::vector<std::pair<int, std::string>> sorted;
        for (const auto& [name, count] : counts)
            sorted.emplace_back(count, name);
        std::sort(sorted.rbegin(), sorted.rend());
        std::string text;
        for (const auto& [count, name] : sorted)
            text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
        return text.empty() ? std::string("none") : text;
    };
    int gestures = 0;
    for (const auto& [name, count] : tally_.gestures)
        gestures += count;
    int met = 0;
    for (const auto& [name, count] : tally_.faultsMet)
        met += count;
    std::printf(
        "\nkarvel explore: %d runs in %.1f minutes: %d steps, %d gestures (%d found nothing to act on)\n",
        tally_.runs, minutes, tally_.steps, gestures, tally_.refused);
    std::printf("Gestures: %s\n", join(tally_.gestures).c_str());
    std::printf("Views (%zu): %s\n", tally_.views.size(), join(tally_.views).c_str());
    std::printf("Faults: %d armed, %d met: %s\n", tally_.faultsArmed, met, join(tally_.faultsMet).c_str());
    std::printf("Messages shown: %s\n", join(tally_.messages).c_str());
}

int Explorer::Run() {
    const auto start = Clock::now();
    std::error_code failed;
    std::filesystem::create_directories(options_.out, failed);
    if (failed) {
        std::fprintf(stderr, "karvel explore: cannot make %s: %s\n", options_.out.c_str(),
                     failed.message().c_str());
        return -1;
    }
    options_.out = std::filesystem::absolute(options_.out);
    std::filesystem::remove_all(options_.out / "findings", failed);
    SetExploreTimeouts();
    // One store made for the exploration; each run and replay starts from a copy of it.
    templateStore_ = options_.out / "template.db";
    std::filesystem::remove(templateStore_, failed);
    {
        ServedSample made(
            {.password = options_.password, .store = templateStore_.string(), .fastPasswordHashing = true});
    }
    runDeadline_ = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double, std::ratio<60>>(options_.minutes));
    uint64_t seed = options_.seed;
    for (size_t run = 0;
         Clock::now() < runDeadline_ && (options_.runs == 0 || run < static_cast<size_t>(options_.runs));
         ++run, ++seed)
        RunOnce(seed, options_.faults[run % options_.faults.size()]);
    const double explored = std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count();

    const double shrinkMinutes =
        options_.shrinkMinutes >= 0 ? options_.shrinkMinutes : std::max(1.0, options_.minutes / 4);
    const auto minutes = [](double count) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::ratio<60>>(count));
    };
    shrinkDeadline_ = Clock::now() + minutes(shrinkMinutes * 0.75);
    writeDeadline_ = Clock::now() + minutes(shrinkMinutes);
    for (size_t i = 0; i < findings_.size(); ++i)
        Shrink(findings_[i], options_.out / "shrink" / std::to_string(i + 1));
    std::filesystem::remove_all(options_.out / "shrink", failed);
    PrintTally(explored);
    std::printf("Findings: %zu%s\n", findings_.size(), findings_.empty() ? "" : " (each kind once)");
    for (size_t i = 0; i < findings_.size(); ++i)
        WriteFinding(findings_[i], i + 1);
    std::printf("Replays: %d; the whole exploration took %.1f minutes\n", replays_,
                std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count());
    return static_cast<int>(findings_.size());
}

}  // namespace

void SetExploreTimeouts() {
    ::setenv("KARVEL_HTTP_RECEIVE_TIMEOUT", kReceiveTimeoutSeconds, 0);
    ::setenv("KARVEL_HTTP_REQUEST_TIMEOUT", kRequestTimeoutSeconds, 0);
}

int Explore(platform::HeadlessBackend& backend, const ExploreOptions& options) {
    if (options.faults.empty() || options.minutes <= 0 || options.steps <= 0) return -1;
    Explorer explorer(backend, options);
#if defined(KARVEL_SANITIZER_CALLBACK)
    // A sanitizer's report ends the process: the run that led to it is written first.
    static Explorer* reporting = nullptr;
    reporting = &explorer;
    __sanitizer_set_death_callback([] {
        if (reporting) reporting->WriteLastWord("a sanitizer reports");
    });
#endif
    const int found = explorer.Run();
#if defined(KARVEL_SANITIZER_CALLBACK)
    reporting = nullptr;
#endif
    return found;
}

}  // namespace karvel
