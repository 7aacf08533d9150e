// CKXAxTimer: the performance timer. The objects that carry out a user's operations (going to a view,
// invoking a method, refreshing a view, opening a popup applet) report named stages to it; it keeps a stack
// of the operations in progress and, when one ends, appends its stage lines, the time between stages and a
// summary to a report text that goes to "timings.txt" (or the file the object info names) in the client's
// log folder, as UTF-16. Times come from the monotonic clock, so a test's fake clock decides them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

class CKXAxTimer final : public platform::ComObject<CKXAxTimer, platform::DispatchImpl<IAxTimer>> {
public:
    static constexpr std::u16string_view kDefaultFileName = u"timings.txt";
    // The stage and generic lists hold this many entries; a busy period that reports more loses the rest,
    // and its report says how many.
    static constexpr int kMaxStages = 50;
    // The report text goes to the file before an append once it holds this many characters.
    static constexpr size_t kFlushThreshold = 32768;

    // The class's creator for the class registry: a new timer asked for `iid`.
    static HRESULT Create(const IID& iid, void** object);

    // The output file: a plain file name in the client's log folder ($KRVLCL_LOGDIR when set, else the
    // tracer's default folder). Names with a folder in them are refused.
    static bool IsPlainFileName(std::u16string_view name);
    static std::u16string LogFolder();

    // ----- IAxTimer -----
    HRESULT GetTimerAnalysis(int16_t* written) override;
    HRESULT CreateTimerHookMap(const BSTR& encodedSet, int16_t* created) override;
    HRESULT TimeGeneric(const BSTR& stage, int16_t* result) override;
    HRESULT TimeGotoView(const BSTR& view, const BSTR& stage, int16_t* result) override;
    HRESULT TimeInvokeMethod(const BSTR& view, const BSTR& applet, const BSTR& method, const BSTR& stage,
                             int16_t* result) override;
    HRESULT TimePopupApplet(const BSTR& applet, const BSTR& stage, int16_t* result) override;
    HRESULT TimeServerNotification(const BSTR& stage, int16_t* result) override;
    HRESULT TimePopulateApplet(const BSTR& applet, const BSTR& stage, int16_t* result) override;
    HRESULT TimeRefreshView(const BSTR& view, const BSTR& applet, const BSTR& stage,
                            int16_t* result) override;
    HRESULT ShowTotal() override;
    HRESULT SetSessionId(const BSTR& sessionId) override;
    HRESULT SetViewInfos(const BSTR& cacheMode, int32_t cacheable) override;
    HRESULT AddGotoViewFrame(const BSTR& frame, const BSTR& view) override;
    HRESULT TimeGotoViewHaveLayout(const BSTR& frame) override;
    HRESULT SetOutputFileName(const BSTR& fileName) override;
    HRESULT SetApplication(IUnknown* application) override;

    // The text not yet written to the file.
    const std::u16string& GetReportText() const { return m_report; }
    // Where the next write goes.
    std::u16string GetOutputPath() const;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    // The operation types of the type stack.
    enum OperationType : int32_t { kNone = -1, kGotoView = 1, kInvokeMethod = 2, kPopupApplet = 3 };

    CKXAxTimer();
    ~CKXAxTimer() override = default;

    static double Now();

    // The stage machines; each answers whether the stage was taken.
    bool OnGotoView(std::u16string_view view, std::u16string_view stage);
    bool OnInvokeMethod(std::u16string_view method, std::u16string_view stage);
    bool OnPopupApplet(std::u16string_view applet, std::u16string_view stage);
    bool OnServerNotification(std::u16string_view stage);
    bool OnPopulateApplet(std::u16string_view applet, std::u16string_view stage);
    bool OnRefreshView(std::u16string_view stage);

    void Push(OperationType type);
    void Record(std::u16string_view name, double time, bool advance);
    // The last index that holds a recorded stage.
    int LastRecorded() const;
    // The index of the stage among the current operation's recorded stages.
    std::optional<int> Find(std::u16string_view name) const;
    std::optional<double> TimeOf(std::u16string_view name) const;
    // Later minus earlier; 0 when either stage is missing.
    double Between(std::u16string_view earlier, std::u16string_view later) const;

    void Append(std::u16string_view text);
    void AppendStageLine(int index);
    void AppendStageLines(int first, int last);
    // Stage `later` with its time since stage `earlier`, when both were recorded.
    void AppendPair(std::u16string_view later, std::u16string_view earlier);
    void AppendTime(std::u16string_view label, double milliseconds);
    void AppendUserAction();
    void AppendDroppedStages();
    void DumpGenericSteps();
    void AnalyseGotoView();
    void AnalysePopup(bool insideInvokeMethod);
    void EndOperations();

    // Appends the report text to the output file; false (with the text kept) when no file could be opened.
    bool WriteReport();
    int OpenOutputFile();

    std::map<std::u16string, std::u16string> m_frameMap;  // frame name -> view name
    std::u16string m_cacheMode;
    platform::ComPtr<IKXAutomation> m_spApp;
    std::array<double, kMaxStages> m_genericTimes{};
    std::array<std::u16string, kMaxStages> m_genericNames;
    std::array<double, kMaxStages> m_stageTimes{};
    std::array<std::u16string, kMaxStages> m_stageNames;
    std::map<std::u16string, std::u16string> m_hookMap;
    std::u16string m_report;
    std::u16string m_outputFile{kDefaultFileName};
    bool m_inCurrentDirectory = false;  // after a failed write, as the fallback
    std::u16string m_viewName;
    std::u16string m_methodName;
    std::u16string m_popupName;
    std::u16string m_sessionId;
    bool m_bRefresh = false;
    bool m_bSkip = true;
    bool m_bPopupInInvoke = false;
    bool m_bCacheable = false;
    OperationType m_currentType = kNone;
    std::array<OperationType, kMaxStages> m_typeStack{};
    // The first stage of each level, so that the operation below a finished nested one gets its own back.
    std::array<int, kMaxStages> m_firstStack{};
    int m_depth = -1;
    int m_genericIndex = -1;
    int m_lastStage = -1;
    int m_firstStage = 1;
    int m_droppedStages = 0;
    int m_droppedGeneric = 0;
};

namespace foundation {

// Gives the timer's class id its creator in the platform's class registry, so that the application can
// create the timer by CLSID_AxTimer. The module calls it at start-up; no ProgID makes it creatable by name.
void RegisterTimerClass();

}  // namespace foundation
