/*
 * Measures how long client operations (opening a view, invoking a method, showing a popup applet)
 * take and writes the results as tab-separated text to a log file. Callers report named stages;
 * the On… handlers accept those that fit the current operation, stamp them into one shared array
 * and, on "Reset Busy State", turn neighbouring stamps into report lines. Nested operations share
 * that array through a stack of types and first-stage indexes. A GotoView or PopupApplet report
 * leaves its operation open until ShowTotal adds the total and closes it, whereas a plain
 * InvokeMethod closes itself. Text gathers in m_report until it reaches a threshold or
 * GetTimerAnalysis asks for it to be written.
 */
#include "foundation/axtimer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/clccftrclog.h"
#include "foundation/cmcomcro.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/variant.h"
#include "platform/kernel/folders.h"

namespace {

// Stages the operations report.
constexpr std::u16string_view kStartGotoView = u"Start GotoView";
// Each stage string serves twice: it is compared for exact equality with what the caller passes
// in, and it is printed as the label of its report line. Changing one changes both the calls that
// are recognised and the file's text.
constexpr std::u16string_view kViewCacheReady = u"View Cache Ready";
constexpr std::u16string_view kCallGetViewLayout = u"Call GetViewLayout";
constexpr std::u16string_view kHaveLayout = u"Have Layout";
constexpr std::u16string_view kProcessedLayout = u"Processed Layout";
constexpr std::u16string_view kHaveObjectInfo = u"Have Object Info";
constexpr std::u16string_view kProcessObjectInfoStart = u"Process Object Info Start";
constexpr std::u16string_view kProcessedObjectInfo = u"Processed Object Info";
constexpr std::u16string_view kObjectsInitialized = u"Objects Initialized";
constexpr std::u16string_view kFinishedPopulate = u"Finished Populate";
constexpr std::u16string_view kResetBusyState = u"Reset Busy State";
constexpr std::u16string_view kBeginInvokeMethod = u"Begin InvokeMethod";
constexpr std::u16string_view kFinishedInvokeMethod = u"Finished InvokeMethod";
constexpr std::u16string_view kReceivedServerNotifications = u"Received Server Notifications";
constexpr std::u16string_view kProcessedServerNotifications = u"Processed Server Notifications";
constexpr std::u16string_view kBeginPopulateApplet = u"BeginPopulateApplet";
constexpr std::u16string_view kFinishedPopulateApplet = u"Finished Populate Applet";
constexpr std::u16string_view kStartRefreshView = u"Start RefreshView";
constexpr std::u16string_view kStartPopupApplet = u"Start PopupApplet";
constexpr std::u16string_view kCallGetLayout = u"Call GetLayout";

// Hook map keys.
constexpr std::u16string_view kGotoViewHook = u"GotoView";
constexpr std::u16string_view kPopupAppletHook = u"PopupApplet";
// The method name is appended to this prefix, so the settings enable a method with a key such as
// "InvokeMethod:PositionOnRow".
constexpr std::u16string_view kInvokeMethodHook = u"InvokeMethod:";
constexpr std::u16string_view kPositionOnRow = u"PositionOnRow";
// Shares the settings string with the hooks: its value names the report file, and the entry is
// copied into m_hookMap along with the others.
constexpr std::u16string_view kOutputFileKey = u"plg";

// Read and write for the owner alone. The mode applies when open creates the file; an existing
// file keeps its own.
constexpr mode_t kTimerFileMode = 0600;

bool IsOneOf(std::u16string_view stage, std::initializer_list<std::u16string_view> stages) {
    return std::find(stages.begin(), stages.end(), stage) != stages.end();
}

int16_t Taken(bool taken) { return taken ? 1 : 0; }

// Continues after a short write from the first byte not yet taken and retries when a signal
// interrupts. A write of zero bytes counts as failure, so the loop cannot spin without progress.
// Empty input succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// The heading is part of the initial buffer, which is cleared after a successful write, so one
// timer object writes it once. The placeholder session id differs from a real one, which makes the
// first SetSessionId produce a line.
CKXAxTimer::CKXAxTimer()
    : m_report(u"Timing values: (in msecs)\r\n"), m_sessionId(u"unitialized sessionId") {}

// The local pointer releases its own reference on return, so the caller holds just the one that
// QueryInterface added. If the interface is not supported, the new object goes away with that
// pointer.
HRESULT CKXAxTimer::Create(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    platform::ComPtr<CKXAxTimer> timer;
    const HRESULT hr = platform::CreateComObject(&timer);
    if (FAILED(hr)) return hr;
    return timer->QueryInterface(iid, object);
}

// Keeps the report inside the folder that GetOutputPath puts in front of the name: "run1.txt"
// passes, while "..", "a/b" and "a\b" do not. A NUL is refused because open takes a C string and
// would end the name there.
bool CKXAxTimer::IsPlainFileName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\") == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

// The environment variable wins over the default trace folder; a variable that is set but empty
// counts as unset.
std::u16string CKXAxTimer::LogFolder() {
    if (auto folder = platform::CurrentEnvironment().Get(tracekeys::kLogDirVariable);
        folder && !folder->empty())
        return *folder;
    return CKXFileTraceTarget::DefaultFolder();
}

// In the fallback state the bare name is returned, which open resolves against the process's
// current directory.
std::u16string CKXAxTimer::GetOutputPath() const {
    return m_inCurrentDirectory ? m_outputFile : LogFolder() + u"/" + m_outputFile;
}

// Milliseconds with a fraction: 1,500,000 ns becomes 1.5. The clock is monotonic, so only
// differences between two values have a meaning, not a value by itself.
double CKXAxTimer::Now() { return static_cast<double>(platform::CurrentClock().MonotonicNs()) / 1e6; }

// ----- Stages -----

void CKXAxTimer::Push(OperationType type) {
    if (m_depth == -1) {
        m_lastStage = 0;
        m_firstStage = 1;
        m_droppedStages = 0;
    } else {
        ++m_lastStage;
        m_firstStage = m_lastStage;
    }
    // Operations nested deeper than the stack holds replace the innermost one.
    if (m_depth < kMaxStages - 1) ++m_depth;
    m_typeStack[static_cast<size_t>(m_depth)] = type;
    m_firstStack[static_cast<size_t>(m_depth)] = m_firstStage;
    m_currentType = type;
}

// With `advance` false the stamp goes into the slot that Push has just chosen. m_lastStage goes on
// counting when the array is full, so the surplus stages are counted as dropped and the stored
// ones stay untouched; readers therefore use LastRecorded() as the upper bound.
void CKXAxTimer::Record(std::u16string_view name, double time, bool advance) {
    if (advance) ++m_lastStage;
    if (m_lastStage < 0) return;
    if (m_lastStage >= kMaxStages) {
        ++m_droppedStages;
        return;
    }
    m_stageTimes[static_cast<size_t>(m_lastStage)] = time;
    m_stageNames[static_cast<size_t>(m_lastStage)] = std::u16string(name);
}

int CKXAxTimer::LastRecorded() const { return std::min(m_lastStage, kMaxStages - 1); }

// Starts one slot before m_firstStage, because an outermost operation has its start stamp at slot
// 0 while m_firstStage is 1. The earliest match wins, so a stage reported twice is measured from
// its first occurrence.
std::optional<int> CKXAxTimer::Find(std::u16string_view name) const {
    for (int i = std::max(m_firstStage - 1, 0); i <= LastRecorded(); ++i) {
        if (m_stageNames[static_cast<size_t>(i)] == name) return i;
    }
    return std::nullopt;
}

std::optional<double> CKXAxTimer::TimeOf(std::u16string_view name) const {
    const std::optional<int> index = Find(name);
    if (!index) return std::nullopt;
    return m_stageTimes[static_cast<size_t>(*index)];
}

// Gives 0 when either stage is absent, so a sum can include it without a check. The result is
// negative when `later` was in fact stamped first, which AnalysePopup relies on.
double CKXAxTimer::Between(std::u16string_view earlier, std::u16string_view later) const {
    const std::optional<double> from = TimeOf(earlier);
    const std::optional<double> to = TimeOf(later);
    return from && to ? *to - *from : 0;
}

// ----- Report text -----

void CKXAxTimer::Append(std::u16string_view text) {
    if (m_report.size() >= kFlushThreshold) WriteReport();
    m_report += text;
}

void CKXAxTimer::AppendTime(std::u16string_view label, double milliseconds) {
    Append(platform::Format(u"%s:\t", label));
    Append(platform::Format(u"%.2f\r\n", milliseconds));
}

// A line shows the time since the previous slot, whichever operation that slot belongs to. Slot 0
// has no predecessor and is skipped, as is an index beyond the stored stages.
void CKXAxTimer::AppendStageLine(int index) {
    if (index < 1 || index > LastRecorded()) return;
    const auto at = static_cast<size_t>(index);
    AppendTime(m_stageNames[at], m_stageTimes[at] - m_stageTimes[at - 1]);
}

void CKXAxTimer::AppendStageLines(int first, int last) {
    for (int i = first; i <= last; ++i)
        AppendStageLine(i);
}

// Takes the later stage first, the reverse of Between, since that stage labels the line. Unlike
// Between it tells a missing stage from a zero difference and then writes no line.
void CKXAxTimer::AppendPair(std::u16string_view later, std::u16string_view earlier) {
    const std::optional<double> from = TimeOf(earlier);
    const std::optional<double> to = TimeOf(later);
    if (from && to) AppendTime(later, *to - *from);
}

// Ends the heading line that the callers begin with a trailing tab, so it writes its line even
// without an application or a string property; the ID is then empty.
void CKXAxTimer::AppendUserAction() {
    std::u16string id;
    if (m_spApp) {
        VARIANT value;
        if (SUCCEEDED(m_spApp->GetProperty(BSTR(u"PuloID"), VARIANT(), 0, &value)) && value.vt() == VT_BSTR)
            id = value.bstrVal().Text();
    }
    Append(platform::Format(u"UserActionID:\t%s\r\n", id));
}

// Clears the count so that one overflow is reported once, even when both the operation's report
// and ShowTotal call this.
void CKXAxTimer::AppendDroppedStages() {
    if (m_droppedStages == 0) return;
    Append(platform::Format(u"Warning, %d stages were not recorded: at most %d are kept.\r\n",
                            m_droppedStages, kMaxStages));
    m_droppedStages = 0;
}

// The first step is the zero point and each further one shows the time since the step before:
// stamps 100, 130 and 135 give 0, 30.00 and 5.00. A single step has nothing to compare with and is
// discarded without a line. The reset at the end lets callers dump twice without repeating text.
void CKXAxTimer::DumpGenericSteps() {
    const int last = std::min(m_genericIndex, kMaxStages - 1);
    if (last >= 1) {
        Append(u"Generic Steps:\r\n");
        Append(platform::Format(u"%s:\t0\r\n", m_genericNames[0]));
        for (int i = 1; i <= last; ++i) {
            const auto at = static_cast<size_t>(i);
            AppendTime(m_genericNames[at], m_genericTimes[at] - m_genericTimes[at - 1]);
        }
    }
    if (m_droppedGeneric > 0) {
        Append(platform::Format(u"Warning, %d generic steps were not recorded: at most %d are kept.\r\n",
                                m_droppedGeneric, kMaxStages));
    }
    m_genericIndex = -1;
    m_droppedGeneric = 0;
}

// Resets only the nesting; the stamps remain in the array until the next outermost Push starts
// again at slot 0.
void CKXAxTimer::EndOperations() {
    m_depth = -1;
    m_currentType = kNone;
}

// Chooses its lines by which stages were seen: no populate, populate without a layout request that
// came back, or both. Client time is the opening stretch up to the view cache plus the stretches
// in which the client was working, leaving out waits for data. It is printed for a GotoView only;
// a refresh inside a method gets the lines without it.
void CKXAxTimer::AnalyseGotoView() {
    const bool finishedPopulate = Find(kFinishedPopulate).has_value();
    const bool haveLayout = Find(kHaveLayout).has_value();
    double clientTime = Between(kStartGotoView, kViewCacheReady);
    if (!finishedPopulate) {
        AppendPair(kViewCacheReady, kStartGotoView);
        AppendPair(kHaveObjectInfo, kViewCacheReady);
        AppendPair(kProcessedObjectInfo, kHaveObjectInfo);
        AppendPair(kHaveLayout, kCallGetViewLayout);
        AppendPair(kProcessedLayout, kHaveLayout);
        AppendPair(kResetBusyState, kProcessedLayout);
        clientTime += Between(kHaveObjectInfo, kResetBusyState);
    } else if (!haveLayout) {
        AppendPair(kViewCacheReady, kStartGotoView);
        AppendPair(kHaveObjectInfo, kViewCacheReady);
        AppendPair(kProcessedObjectInfo, kHaveObjectInfo);
        AppendPair(kObjectsInitialized, kProcessedObjectInfo);
        AppendPair(kFinishedPopulate, kObjectsInitialized);
        AppendPair(kResetBusyState, kFinishedPopulate);
        clientTime += Between(kHaveObjectInfo, kResetBusyState);
    } else {
        if (m_bRefresh) {
            // In a refresh, OnRefreshView has moved m_firstStage to the stage after the method, so
            // that one line stands in for the view cache and object info pairs.
            AppendStageLine(m_firstStage);
        } else {
            AppendPair(kViewCacheReady, kStartGotoView);
            AppendPair(kHaveObjectInfo, kViewCacheReady);
        }
        AppendPair(kProcessedObjectInfo, kHaveObjectInfo);

        // Whether the layout or the object info came first decides what the client waited for.
        const double hoi = TimeOf(kHaveObjectInfo).value_or(0);
        const double poi = TimeOf(kProcessedObjectInfo).value_or(0);
        const double hl = TimeOf(kHaveLayout).value_or(0);
        const double pl = TimeOf(kProcessedLayout).value_or(0);
        const double oi = TimeOf(kObjectsInitialized).value_or(0);
        const double cgvl = TimeOf(kCallGetViewLayout).value_or(0);
        // With no wait, initialisation is measured from whichever of the two processing steps
        // ended last; the two waiting cases below replace this choice.
        const std::u16string_view laterProcessed = pl > poi ? kProcessedLayout : kProcessedObjectInfo;
        std::optional<double> wait;
        std::u16string_view initializedAfter = laterProcessed;
        double working = 0;
        // Layout after object info. With object info at 10, processed at 15, layout at 30 and
        // objects initialised at 40, the client waited 30 - 15 = 15 and worked (40 - 30) + (15 -
        // 10) = 15. If the object info was still being processed when the layout came, nothing was
        // idle and the whole span from object info counts.
        if (hl > hoi) {
            if (poi > hl) {
                working = oi - hoi;
            } else {
                wait = hl - poi;
                initializedAfter = kProcessedLayout;
                working = (oi - hl) + (poi - hoi);
            }
        } else if (hoi > pl) {
            wait = hoi - pl;
            initializedAfter = kProcessedObjectInfo;
            working = (oi - hoi) + (pl - cgvl);
        } else {
            // The object info arrived while the layout was being processed, so there was no gap
            // and the span runs from the layout request.
            working = oi - cgvl;
        }
        Append(u"Wait Time:\t");
        Append(wait ? platform::Format(u"%.2f\r\n", *wait) : u"0\r\n");
        AppendPair(kObjectsInitialized, initializedAfter);

        AppendPair(kFinishedPopulate, kObjectsInitialized);
        AppendPair(kResetBusyState, kFinishedPopulate);
        AppendPair(kHaveLayout, kCallGetViewLayout);
        AppendPair(kProcessedLayout, kHaveLayout);
        clientTime += working + Between(kObjectsInitialized, kResetBusyState);
    }
    if (m_currentType == kGotoView) AppendTime(u"Client Time", clientTime);
}

// `insideInvokeMethod` is passed in because the caller has already cleared m_bPopupInInvoke. In
// that case the method's lines are already written, and no client time follows.
void CKXAxTimer::AnalysePopup(bool insideInvokeMethod) {
    const bool finishedPopulate = Find(kFinishedPopulate).has_value();
    double wait = 0;
    if (!finishedPopulate) {
        // The request stages are not lines of their own: the stage after each shows the time since it.
        for (int i = insideInvokeMethod ? m_firstStage + 1 : m_firstStage; i <= LastRecorded(); ++i) {
            const std::u16string& name = m_stageNames[static_cast<size_t>(i)];
            if (name != kCallGetLayout && name != kProcessObjectInfoStart) AppendStageLine(i);
        }
    } else {
        if (!insideInvokeMethod) AppendPair(kHaveObjectInfo, kStartPopupApplet);
        AppendPair(kProcessedObjectInfo, kProcessObjectInfoStart);
        // Positive when the layout arrived after the object info was processed: 20 and 50 give a
        // wait of 30. Had the layout come at 12, the result would be -8, which is printed as 0 and
        // selects the other client time formula below.
        wait = Between(kProcessedObjectInfo, kHaveLayout);
        Append(u"Wait Time:\t");
        Append(wait > 0 ? platform::Format(u"%.2f\r\n", wait) : u"0\r\n");
        AppendPair(kObjectsInitialized, kProcessedLayout);
        AppendPair(kFinishedPopulate, kObjectsInitialized);
        AppendPair(kResetBusyState, kFinishedPopulate);
        AppendPair(kHaveLayout, kCallGetLayout);
        AppendPair(kProcessedLayout, kHaveLayout);
    }
    if (insideInvokeMethod) return;
    // Without the populate stages, or when the client waited for the layout, the processing and what
    // followed the layout count; otherwise everything after the object info arrived.
    const double clientTime =
        !finishedPopulate || wait > 0
            ? Between(kProcessObjectInfoStart, kProcessedObjectInfo) + Between(kHaveLayout, kResetBusyState)
            : Between(kHaveObjectInfo, kResetBusyState);
    AppendTime(u"Client Time", clientTime);
}

// ----- Stage machines -----

bool CKXAxTimer::OnGotoView(std::u16string_view view, std::u16string_view stage) {
    // Presence of the key is what enables timing; its value is not looked at.
    if (!m_hookMap.contains(std::u16string(kGotoViewHook))) return false;
    const double now = Now();
    if (stage == kStartGotoView) {
        // A set m_bSkip swallows one start and clears itself, so the following GotoView is timed
        // again.
        if (m_bSkip) {
            m_bSkip = false;
            return false;
        }
        m_viewName = view;
        Push(kGotoView);
        Record(stage, now, false);
        return true;
    }
    if (IsOneOf(stage, {kViewCacheReady, kCallGetViewLayout, kHaveLayout, kProcessedLayout,
                        kProcessedObjectInfo, kObjectsInitialized, kFinishedPopulate})) {
        // Also accepted while a method runs, since a RefreshView inside it reports through
        // AnalyseGotoView, which looks for these names.
        if (m_currentType != kGotoView && m_currentType != kInvokeMethod) return false;
        Record(stage, now, true);
        return true;
    }
    if (stage == kHaveObjectInfo) {
        if (m_currentType != kGotoView) return false;
        Record(stage, now, true);
        return true;
    }
    if (stage == kResetBusyState && m_currentType == kGotoView) {
        Record(stage, now, true);
        Append(platform::Format(u"\r\nGotoView:\t[%s]\t", m_viewName));
        Append(platform::Format(u"%s\t", m_bCacheable ? u"Cacheable" : u"Non-Cacheable"));
        // Cacheability and cache mode describe a single GotoView, so both are cleared once
        // printed; SetViewInfos has to supply them before the reset stage of each view.
        m_bCacheable = false;
        Append(platform::Format(u"%s\t", m_cacheMode.empty() ? std::u16string(u"Unknown") : m_cacheMode));
        m_cacheMode.clear();
        AppendUserAction();
        AnalyseGotoView();
        AppendDroppedStages();
        return true;
    }
    return false;
}

bool CKXAxTimer::OnInvokeMethod(std::u16string_view method, std::u16string_view stage) {
    // Any method whose name contains "PositionOnRow" shares one hook key, so variants of that name
    // are enabled together.
    const std::u16string key =
        std::u16string(kInvokeMethodHook) +
        std::u16string(method.find(kPositionOnRow) != std::u16string_view::npos ? kPositionOnRow : method);
    // The reset is accepted for the running method whatever name comes with it, even one without a
    // hook, because the heading uses m_methodName saved at the finish stage.
    const bool resetOfCurrent = stage == kResetBusyState && m_currentType == kInvokeMethod;
    if (!m_hookMap.contains(key) && !resetOfCurrent) return false;
    const double now = Now();
    if (stage == kBeginInvokeMethod) {
        // A method invoked while another one runs is part of it.
        if (m_currentType == kInvokeMethod) return false;
        Push(kInvokeMethod);
        Record(stage, now, false);
        return true;
    }
    if (stage == kFinishedInvokeMethod) {
        if (m_currentType != kInvokeMethod) return false;
        Record(stage, now, true);
        m_methodName = method;
        // A method started during a GotoView is reported here; any other stays open and waits for
        // its reset stage.
        if (m_depth >= 1 && m_typeStack[static_cast<size_t>(m_depth - 1)] == kGotoView) {
            // Reported at once, so that the GotoView it started goes on with its own stages.
            Append(platform::Format(u"\r\nInvokeMethod:\t[%s]\t", m_methodName));
            AppendUserAction();
            AppendStageLines(m_firstStage, LastRecorded());
            const int last = LastRecorded();
            if (m_firstStage <= last) {
                AppendTime(u"Total Time", m_stageTimes[static_cast<size_t>(last)] -
                                              m_stageTimes[static_cast<size_t>(m_firstStage)]);
            }
            Append(u"Warning, this InvokeMethod is nested inside the next GotoView.\r\n");
            // Gives the method's slots back to the view. If the view held slots 0 and 1 and the
            // method 2 and 3, m_lastStage returns to 1 and the view's next stage overwrites slot
            // 2. That stage's line then includes the time spent in the method, as it is measured
            // from slot 1.
            m_lastStage = m_firstStage - 1;
            --m_depth;
            m_currentType = m_typeStack[static_cast<size_t>(m_depth)];
            m_firstStage = m_firstStack[static_cast<size_t>(m_depth)];
        }
        return true;
    }
    if (resetOfCurrent) {
        Record(stage, now, true);
        Append(platform::Format(u"\r\nInvokeMethod:\t[%s]\t", m_methodName));
        AppendUserAction();
        // A RefreshView inside the method reports the rest when it is told of the reset.
        if (m_bRefresh) return true;
        AppendStageLines(m_firstStage, LastRecorded());
        // Slot 0 is the start of the outermost operation, so the total covers everything recorded
        // since then.
        AppendTime(u"Total Time", m_stageTimes[static_cast<size_t>(LastRecorded())] - m_stageTimes[0]);
        AppendDroppedStages();
        DumpGenericSteps();
        EndOperations();
        return true;
    }
    return false;
}

bool CKXAxTimer::OnServerNotification(std::u16string_view stage) {
    if (m_currentType != kInvokeMethod ||
        !IsOneOf(stage, {kReceivedServerNotifications, kProcessedServerNotifications})) {
        return false;
    }
    Record(stage, Now(), true);
    return true;
}

bool CKXAxTimer::OnPopulateApplet(std::u16string_view applet, std::u16string_view stage) {
    if (m_currentType != kInvokeMethod || !IsOneOf(stage, {kBeginPopulateApplet, kFinishedPopulateApplet}))
        return false;
    // The applet name becomes part of the stage name, giving several applets in one method
    // distinct labels.
    Record(std::u16string(stage) + u": [" + std::u16string(applet) + u"]", Now(), true);
    return true;
}

// On the reset stage this writes lines but stamps nothing itself: it uses the stamp and heading
// made by TimeInvokeMethod, so that call must come first. m_bRefresh has to stay set until
// AnalyseGotoView has read it.
bool CKXAxTimer::OnRefreshView(std::u16string_view stage) {
    if (m_currentType != kInvokeMethod) return false;
    if (stage == kStartRefreshView) {
        m_bRefresh = true;
        Record(stage, Now(), true);
        return true;
    }
    if (stage != kResetBusyState || !m_bRefresh) return false;
    // The method's own stages, then the view's, analysed as a GotoView from the stage after the method.
    if (const std::optional<int> finished = Find(kFinishedInvokeMethod)) {
        AppendStageLines(m_firstStage, *finished);
        // Moves the window past the method, so that Find begins at "Finished InvokeMethod" and
        // does not match view stages stamped earlier.
        m_firstStage = *finished + 1;
    }
    AnalyseGotoView();
    m_bRefresh = false;
    return true;
}

// The popup becomes the current operation, so until ShowTotal the stage handlers that require a
// running method refuse their calls. The reset writes the report but does not close the operation.
bool CKXAxTimer::OnPopupApplet(std::u16string_view applet, std::u16string_view stage) {
    if (!m_hookMap.contains(std::u16string(kPopupAppletHook))) return false;
    const double now = Now();
    if (stage == kStartPopupApplet) {
        if (m_currentType == kPopupApplet) return false;
        if (m_currentType == kInvokeMethod) m_bPopupInInvoke = true;
        Push(kPopupApplet);
        Record(stage, now, false);
        return true;
    }
    if (m_currentType != kPopupApplet) return false;
    if (stage == kHaveObjectInfo) {
        if (m_bPopupInInvoke) return false;
        Record(stage, now, true);
        return true;
    }
    if (IsOneOf(stage, {kCallGetLayout, kProcessObjectInfoStart, kProcessedObjectInfo, kHaveLayout,
                        kObjectsInitialized, kFinishedPopulate})) {
        Record(stage, now, true);
        return true;
    }
    if (stage == kProcessedLayout) {
        Record(stage, now, true);
        // The name printed is the one given with this stage, not the one given at the start.
        m_popupName = applet;
        return true;
    }
    if (stage == kResetBusyState) {
        Record(stage, now, true);
        Append(platform::Format(u"\r\nPopupApplet:\t[%s]\t", m_popupName));
        AppendUserAction();
        const bool insideInvokeMethod = m_bPopupInInvoke;
        if (insideInvokeMethod) {
            // The surrounding method will not report these stages itself, so the slots before the
            // popup's start are written here, ahead of the popup's own lines.
            AppendStageLines(1, m_firstStage - 1);
            m_bPopupInInvoke = false;
        }
        AnalysePopup(insideInvokeMethod);
        AppendDroppedStages();
        DumpGenericSteps();
        m_popupName.clear();
        return true;
    }
    return false;
}

// ----- IAxTimer -----

HRESULT CKXAxTimer::GetTimerAnalysis(int16_t* written) {
    KX_CHECK_OUT(written);
    *written = Taken(WriteReport());
    return S_OK;
}

// Entries are added to the existing map: a repeated key is overwritten and older keys stay
// enabled. Settings that cannot be decoded still return S_OK and leave the file name and hooks as
// they were. The file name is chosen afresh on each decoded call, which also ends the
// current-directory fallback.
HRESULT CKXAxTimer::CreateTimerHookMap(const BSTR& encodedSet, int16_t* created) {
    KX_CHECK_OUT(created);
    CKXAxPropertySet settings;
    if (!settings.DecodeFromString(encodedSet.Text())) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Timer settings cannot be decoded; nothing is timed");
        return S_OK;
    }
    std::u16string fileName;
    settings.GetProperty(kOutputFileKey, fileName);
    m_inCurrentDirectory = false;
    if (fileName.empty()) {
        m_outputFile = kDefaultFileName;
    } else if (IsPlainFileName(fileName)) {
        m_outputFile = fileName;
    } else {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_CCF, u"Timer file \"%s\" is not a plain file name; using %s",
                 fileName, kDefaultFileName);
        m_outputFile = kDefaultFileName;
    }
    std::u16string name;
    std::u16string value;
    for (bool first = true; settings.EnumProperties(first, name, value); first = false)
        m_hookMap[name] = value;
    *created = 1;
    return S_OK;
}

// Works without a hook and outside any operation. The index runs on past the array, so surplus
// steps are counted rather than stored, until DumpGenericSteps resets both.
HRESULT CKXAxTimer::TimeGeneric(const BSTR& stage, int16_t* result) {
    KX_CHECK_OUT(result);
    ++m_genericIndex;
    if (m_genericIndex < kMaxStages) {
        m_genericTimes[static_cast<size_t>(m_genericIndex)] = Now();
        m_genericNames[static_cast<size_t>(m_genericIndex)] = stage.Text();
    } else {
        ++m_droppedGeneric;
    }
    *result = 1;
    return S_OK;
}

HRESULT CKXAxTimer::TimeGotoView(const BSTR& view, const BSTR& stage, int16_t* result) {
    KX_CHECK_OUT(result);
    *result = Taken(OnGotoView(view.Text(), stage.Text()));
    return S_OK;
}

HRESULT CKXAxTimer::TimeInvokeMethod(const BSTR& /*view*/, const BSTR& /*applet*/, const BSTR& method,
                                     const BSTR& stage, int16_t* result) {
    KX_CHECK_OUT(result);
    *result = Taken(OnInvokeMethod(method.Text(), stage.Text()));
    return S_OK;
}

HRESULT CKXAxTimer::TimePopupApplet(const BSTR& applet, const BSTR& stage, int16_t* result) {
    KX_CHECK_OUT(result);
    *result = Taken(OnPopupApplet(applet.Text(), stage.Text()));
    return S_OK;
}

HRESULT CKXAxTimer::TimeServerNotification(const BSTR& stage, int16_t* result) {
    KX_CHECK_OUT(result);
    *result = Taken(OnServerNotification(stage.Text()));
    return S_OK;
}

HRESULT CKXAxTimer::TimePopulateApplet(const BSTR& applet, const BSTR& stage, int16_t* result) {
    KX_CHECK_OUT(result);
    *result = Taken(OnPopulateApplet(applet.Text(), stage.Text()));
    return S_OK;
}

HRESULT CKXAxTimer::TimeRefreshView(const BSTR& /*view*/, const BSTR& /*applet*/, const BSTR& stage,
                                    int16_t* result) {
    KX_CHECK_OUT(result);
    *result = Taken(OnRefreshView(stage.Text()));
    return S_OK;
}

// Closes whatever operation is open, nested levels included, and so should follow the reset
// report. Without an open operation it writes nothing and generic steps stay pending.
HRESULT CKXAxTimer::ShowTotal() {
    if (m_currentType == kNone) return S_OK;
    AppendTime(u"Total Time",
               m_stageTimes[static_cast<size_t>(std::max(LastRecorded(), 0))] - m_stageTimes[0]);
    AppendDroppedStages();
    EndOperations();
    DumpGenericSteps();
    return S_OK;
}

HRESULT CKXAxTimer::SetSessionId(const BSTR& sessionId) {
    if (sessionId.Text() != m_sessionId) {
        m_sessionId = sessionId.Text();
        Append(platform::Format(u"SessionID:\t%s\r\n", m_sessionId));
    }
    return S_OK;
}

HRESULT CKXAxTimer::SetViewInfos(const BSTR& cacheMode, int32_t cacheable) {
    m_cacheMode = cacheMode.Text();
    m_bCacheable = cacheable != 0;
    return S_OK;
}

// Remembers which view a frame is loading, because the later layout notice carries the frame
// alone. Adding the same frame again replaces its view.
HRESULT CKXAxTimer::AddGotoViewFrame(const BSTR& frame, const BSTR& view) {
    m_frameMap[frame.Text()] = view.Text();
    return S_OK;
}

HRESULT CKXAxTimer::TimeGotoViewHaveLayout(const BSTR& frame) {
    const auto entry = m_frameMap.find(frame.Text());
    if (entry == m_frameMap.end()) return S_OK;
    // Copied before the erase, which destroys the entry. Removing it means a second notice for the
    // same frame is ignored until the frame is added again.
    const std::u16string view = entry->second;
    m_frameMap.erase(entry);
    OnGotoView(view, kHaveLayout);
    return S_OK;
}

// Stricter than CreateTimerHookMap: an unsuitable name fails and the present one is kept instead
// of the default taking its place.
HRESULT CKXAxTimer::SetOutputFileName(const BSTR& fileName) {
    if (!IsPlainFileName(fileName.Text())) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_CCF, u"Timer file \"%s\" is not a plain file name; keeping %s",
                 fileName.Text(), m_outputFile);
        return E_INVALIDARG;
    }
    m_outputFile = fileName.Text();
    m_inCurrentDirectory = false;
    return S_OK;
}

HRESULT CKXAxTimer::SetApplication(IUnknown* application) {
    if (application == nullptr) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    platform::ComPtr<IKXAutomation> automation;
    platform::QueryInterfaceTo(application, &automation);
    m_spApp = automation;
    return S_OK;
}

// ----- The file -----

int CKXAxTimer::OpenOutputFile() {
    if (!m_inCurrentDirectory) (void)platform::CreateFolderAndParents(platform::ToUtf8(LogFolder()).c_str());
    // Appends, so earlier reports in the file survive. O_NOFOLLOW makes the open fail if the file
    // name itself is a symbolic link, which sends WriteReport to its fallback.
    return ::open(platform::ToUtf8(GetOutputPath()).c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kTimerFileMode);
}

bool CKXAxTimer::WriteReport() {
    int fd = OpenOutputFile();
    if (fd < 0) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"Timer file cannot be created in specified directory '%s'. Creating 'timings.txt' on desktop.",
            m_outputFile));
        // The fallback changes the members, so later reports also go to the current directory
        // until a new file name or new settings are given.
        m_outputFile = kDefaultFileName;
        m_inCurrentDirectory = true;
        fd = OpenOutputFile();
        if (fd < 0) return false;
    }
    // UTF-8, as every text file here is read (the trace log beside it too), without a byte-order mark.
    const bool written = WriteAll(fd, platform::ToUtf8(m_report));
    ::close(fd);
    // The text is dropped only after all of it was written; otherwise it is kept for the next
    // attempt.
    if (written) m_report.clear();
    return written;
}

namespace foundation {

// Has to run before a client asks the registry for CLSID_AxTimer, as this is where the class
// identifier is tied to its factory.
void RegisterTimerClass() {
    platform::ClassRegistry::Instance().Register(CLSID_AxTimer, u"", &CKXAxTimer::Create);
}

}  // namespace foundation
