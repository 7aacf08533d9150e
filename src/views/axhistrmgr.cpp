/*
 * Keeps the browser's history in step with the application by writing one small document into a
 * history frame for each recorded navigation. ProcessNavInfo stores the name, action and flags of
 * a navigation, and UpdateHistory decides whether an item is written, replaces the current one, or
 * is left out. When the browser later loads such a document again, its onload script reports the
 * position and runs the stored action. SetHistoryNavInProgress then turns recording off, so that
 * the replay writes no item of its own, until an UpdateHistory or GotoPreviousSelection turns it
 * on again. Initialize must have succeeded before items can be written.
 */
#include "views/axhistrmgr.h"

#include <algorithm>
#include <cstdint>

#include "app/axapp.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/format.h"
#include "platform/com/com_ptr.h"

using platform::ComPtr;

namespace {

constexpr std::u16string_view kUpdateFailed =
    u"CKXAxHistMgr::GenerateHistoryItem - failed to execute update script";
constexpr std::u16string_view kNoProcessNavInfo =
    u"CKXAxHistMgr::CanUpdateHistory - UpdateHistory is called without calling ProcessNavInfo first.";

class AppLink final : public IAxHistApp {
public:
    explicit AppLink(CKXAxApp& app) : m_app(app) {}
    bool GetTopWindow(IHTMLWindow2** window) override { return m_app.GetTopWindow(window); }

private:
    CKXAxApp& m_app;
};

class AppLinkHolder {
protected:
    explicit AppLinkHolder(CKXAxApp& app) : m_link(app) {}
    AppLink m_link;
};

// The holder is the first base, so the link is constructed before the manager that receives its
// address and destroyed after it. The application is held by reference and must outlive the
// manager.
class AppHistMgr final : private AppLinkHolder, public CKXAxHistMgr {
public:
    explicit AppHistMgr(CKXAxApp& app) : AppLinkHolder(app), CKXAxHistMgr(&m_link) {}
};

// Sets `flag` from a key that is present: true for exactly "1".
void ReadFlag(const CKXAxPropertySet& info, std::u16string_view key, bool& flag) {
    std::u16string value;
    if (info.GetProperty(key, value)) flag = value == u"1";
}

}  // namespace

std::unique_ptr<IAxHistMgr> CreateHistMgr(CKXAxApp& app) { return std::make_unique<AppHistMgr>(app); }

CKXAxHistMgr::CKXAxHistMgr(IAxHistApp* app) : m_pApp(app) {}

// Runs the scripts in order in the top window and stops at the first that fails; the ones before
// it keep their effect.
bool CKXAxHistMgr::RunScripts(std::initializer_list<std::u16string_view> scripts) {
    ComPtr<IHTMLWindow2> top;
    if (!m_pApp || !m_pApp->GetTopWindow(top.Receive()) || !top) return false;
    for (std::u16string_view script : scripts) {
        if (!CKXAxUtil::EvalJS(top.Get(), script)) return false;
    }
    return true;
}

void CKXAxHistMgr::Initialize() {
    if (m_bInitialized) return;
    // Navigation info that arrived before initialisation and asks for no update lets recording
    // start right away.
    if (m_bNavInfoReceived && !m_bUpdateRequested) m_bRecording = true;
    // Both objects are created only when undefined, so keys registered earlier survive. After a
    // failure the flag stays false and a later call tries again.
    m_bInitialized =
        RunScripts({u"if (typeof (window.top.navigator.ZOR_historyKeys) == "
                    u"\"undefined\"){window.top.navigator.ZOR_historyKeys "
                    u"= new Object();}",
                    u"if (typeof (window.top.navigator.ZOR_historyIgnoreNavigations) == "
                    u"\"undefined\"){window.top.navigator.ZOR_historyIgnoreNavigations = false;}"});
    if (!m_bInitialized) KX_ASSERT_FAILED_MSG(u"CKXAxHistMgr::Initialize - failed to execute init script");
}

void CKXAxHistMgr::ProcessNavInfo(CKXAxPropertySet& info) {
    if (info.GetPropertyCount() == 0) return;
    m_bNavInfoReceived = true;
    m_bAllowUpdateWithoutNavInfo = false;
    bool updateAtOnce = false;
    // An absent key leaves its flag as it was, so "hupd" and "hrpl" can carry over from an earlier
    // call until UpdateHistory clears them; the other two start from false each time.
    ReadFlag(info, u"hupd", m_bUpdateRequested);
    ReadFlag(info, u"hrpl", m_bReplaceRequested);
    ReadFlag(info, u"hisp", updateAtOnce);
    ReadFlag(info, u"hiupd", m_bAllowUpdateWithoutNavInfo);
    // A replacement keeps the name and action of the navigation it replaces.
    if (!m_bReplaceRequested) {
        if (!info.GetProperty(u"n", m_navName))
            KX_ASSERT_FAILED_MSG(u"Invalid history nav name in CKXAxHistMgr::ProcessNavInfo()");
        if (!info.GetProperty(u"hnact", m_navAction))
            KX_ASSERT_FAILED_MSG(u"Invalid history nav action in CKXAxHistMgr::ProcessNavInfo())");
    }
    // A replacement without a pending submit waits for a separate UpdateHistory call. For example,
    // "hupd" = 1 alone updates now, but together with "hrpl" = 1 it does so only while a submit is
    // pending.
    if ((!m_bReplaceRequested || m_bFormSubmitPending) && (m_bUpdateRequested || updateAtOnce))
        UpdateHistory();
}

void CKXAxHistMgr::ProcessExtraNavInfo(const CKXAxPropertySet* info) {
    if (!info) return;
    if (!info->GetProperty(u"n", m_navName))
        KX_ASSERT_FAILED_MSG(u"Invalid history nav name in CKXAxHistMgr::ProcessExtraNavInfo()");
}

bool CKXAxHistMgr::CanUpdateHistory() {
    // The flag from "hiupd" only silences the assertion; without navigation info the answer is
    // still false.
    if (!m_bNavInfoReceived && !m_bAllowUpdateWithoutNavInfo) KX_ASSERT_FAILED_MSG(kNoProcessNavInfo);
    return m_bRecording && m_bNavInfoReceived;
}

void CKXAxHistMgr::UpdateHistory() {
    // After a submit outside the view the two flags merge into the update request and the replace
    // flag stays as it is; otherwise they merge the other way, and a requested update makes this
    // item replace the current one.
    if (m_bSubmitOutsideView) {
        m_bUpdateRequested = m_bReplaceCurrent || m_bUpdateRequested;
        m_bSubmitOutsideView = false;
    } else {
        m_bReplaceCurrent = m_bReplaceCurrent || m_bUpdateRequested;
    }
    if (CanUpdateHistory()) {
        if (m_bFormSubmitPending) {
            // The placeholder and the submit's own entry (and the replaced one) go first.
            (void)HistoryBack(m_bReplaceCurrent ? 3 : 2);
            GenerateHistoryItem(false);
            // Cleared only after the item is written, because GenerateHistoryItem reads it to
            // choose how the document is opened and whether to correct the previous position.
            m_bFormSubmitPending = false;
        } else {
            GenerateHistoryItem(false);
        }
    } else if (!m_bRecording && m_bNavInfoReceived && !m_bUpdateRequested) {
        // The replayed navigation has completed.
        m_bRecording = true;
    }
    // A requested replacement takes effect one update later: the item that the next UpdateHistory
    // writes replaces the one current now.
    m_bReplaceCurrent = m_bReplaceRequested;
    m_bUpdateRequested = false;
    m_bReplaceRequested = false;
    m_bNavInfoReceived = false;
}

void CKXAxHistMgr::GenerateHistoryItem(bool placeholder) {
    if (!m_bInitialized) {
        KX_ASSERT_FAILED_MSG(u"History Mgr is not init-ed in CKXAxHistMgr::GenerateHistoryItem");
        return;
    }
    // A known key makes the document's load replay its navigation: an item written in the millisecond of
    // the one before (a nested reply's, a submit's placeholder) would replay at once, while a reply is
    // applied. Each item takes a key of its own.
    m_lastKey = std::max(static_cast<uint64_t>(CKXAxUtil::GetCurrentTimeMillis()), m_lastKey + 1);
    const std::u16string key = platform::Format(u"%I64d", static_cast<int64_t>(m_lastKey));
    std::u16string replay;
    std::u16string title = u"____";
    std::u16string action;
    if (!placeholder) {
        // A new item moves from position 4 to 5 and remembers 4 as previous; a replacement leaves
        // both as they are. A placeholder is not counted in the positions at all.
        if (!m_bReplaceCurrent) {
            m_previousPosition = m_currentPosition;
            ++m_currentPosition;
        }
        // This matters for a replacing submit after a step back, say from 5 to 2: the new entry
        // discards the forward ones, so position 5 can no longer be returned to.
        if (m_bFormSubmitPending && m_previousPosition > m_currentPosition)
            m_previousPosition = m_currentPosition;
        // The position is reported before the action runs, so that the replay is already known
        // when the action's own updates arrive.
        replay = platform::Format(u"top._zor._zorapp.K_App.SetHistoryNavInProgress(%d);", m_currentPosition);
        // The name is text: it must neither end the script's string nor become markup of the document.
        title = CKXAxUtil::EscapeJSString(CKXAxUtil::HTMLEncode(m_navName), false);
        action = m_navAction;
    }
    // With a submit pending, HistoryBack has already stepped behind the entry to be replaced, so
    // the document is opened as an ordinary new entry.
    const bool replace = m_bReplaceCurrent && !placeholder && !m_bFormSubmitPending;
    const std::u16string open = replace ? u"Top()._zor._zorhist.document.open(\"text/html\", \"replace\");"
                                        : u"Top()._zor._zorhist.document.open(\"text/html\");";
    const std::u16string head =
        u"Top()._zor._zorhist.document.writeln(\"<HTML><HEAD><TITLE>" + title + u"</TITLE></HEAD>\")";
    // Its first load registers the document's key; a later one, from the browser's history, replays.
    const std::u16string ignoreNext = placeholder && m_bFormSubmitPending ? u"true" : u"false";
    const std::u16string body =
        u"Top()._zor._zorhist.document.writeln(\"<BODY onload = \\\"if (window.top.navigator.ZOR_historyKeys "
        u"&& "
        u"window.top.navigator.ZOR_historyKeys['" +
        key + u"'] && !window.top.navigator.ZOR_historyIgnoreNavigations) {" + replay + action +
        u";} else {window.top.navigator.ZOR_historyKeys['" + key +
        u"'] = true; window.top.navigator.ZOR_historyIgnoreNavigations = " + ignoreNext + u";}\\\">\");";
    if (!RunScripts({open, head, body, u"Top()._zor._zorhist.document.writeln(\"</BODY></HTML>\");",
                     u"Top()._zor._zorhist.document.close();"})) {
        KX_ASSERT_FAILED_MSG(kUpdateFailed);
    }
}

void CKXAxHistMgr::MarkFormSubmit() {
    if (m_bFormSubmitPending) return;
    // Set before the placeholder is written, since its script depends on the flag. Further calls
    // do nothing until UpdateHistory clears it, so a submit has just one placeholder to step back
    // over.
    m_bFormSubmitPending = true;
    GenerateHistoryItem(true);
}

bool CKXAxHistMgr::HistoryBack(int32_t count) {
    ComPtr<IHTMLWindow2> top;
    if (!m_pApp || !m_pApp->GetTopWindow(top.Receive()) || !top) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxHistMgr::HistoryBack - Invalid state. top.window cannot be NULL.");
        return false;
    }
    ComPtr<IOmHistory> history;
    if (FAILED(top->get_history(history.Receive())) || !history) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxHistMgr::HistoryBack - failed to retrieve the history objects.");
        return false;
    }
    // The steps are limited to the position plus one. At position 1 a request for 3 becomes 2, and
    // the replace flags are dropped, so the item written next counts as a new one.
    const int32_t possible = m_currentPosition + 1;
    int32_t steps = count;
    if (count > possible) {
        if (m_bReplaceCurrent || m_bUpdateRequested) {
            if (m_currentPosition != 1) {
                KX_ASSERT_FAILED_MSG(
                    u"CKXAxHistMgr::HistoryBack - attempted to go back more then possible number of steps "
                    u"during "
                    u"form.submit");
            }
            m_bReplaceCurrent = false;
            m_bUpdateRequested = false;
        }
        steps = possible;
    }
    if (FAILED(history->go(VARIANT(-steps)))) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"HistoryBack::HistoryBack - failed to call IOmHistory::go().");
        return false;
    }
    return true;
}

void CKXAxHistMgr::GotoPreviousSelection() {
    if (!m_bInitialized) {
        KX_ASSERT_FAILED_MSG(u"History Mgr is not init-ed in CKXAxHistMgr::GotoPreviousSelection");
        return;
    }
    // There is something to undo only while a replay is in progress, which is when recording is
    // off.
    if (m_bRecording) return;
    ComPtr<IHTMLWindow2> top;
    if (!m_pApp || !m_pApp->GetTopWindow(top.Receive()) || !top) {
        KX_ASSERT_FAILED_MSG(kUpdateFailed);
        return;
    }
    // The history documents passed on the way must not replay their navigations.
    const bool moved = CKXAxUtil::EvalJS(top.Get(), u"navigator.ZOR_historyIgnoreNavigations = true;") &&
                       CKXAxUtil::EvalJS(top.Get(), platform::Format(u"Top()._zor._zorhist.history.go(%d);",
                                                                     m_previousPosition - m_currentPosition));
    if (!moved) {
        KX_ASSERT_FAILED_MSG(
            u"CKXAxHistMgr::GotoPreviousSelection - failed to execute Top()._zor._zorhist.history.go");
        return;
    }
    m_currentPosition = m_previousPosition;
    m_bRecording = true;
}

void CKXAxHistMgr::SetHistoryNavInProgress(int16_t position) {
    // The old position is saved first, because GotoPreviousSelection needs it to return if the
    // replay is given up.
    m_previousPosition = m_currentPosition;
    m_currentPosition = position;
    m_bRecording = false;
}
