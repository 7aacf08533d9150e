// CKXAxHistMgr: gives the browser's Back and Forward buttons a meaning inside the application, whose
// views are not pages of their own. For each navigation that the web engine marks as history-worthy it
// writes a small document into the hidden history frame "_zorhist", which adds a browser history entry.
// When the user goes back or forward, the browser reloads one of these documents, whose onload script
// finds its key in the registry that the top window's navigator holds (ZOR_historyKeys) and replays the
// navigation: it tells the application its position (SetHistoryNavInProgress) and runs the navigation
// action that the web engine supplied. A document's first load only registers its key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/iaxhistmgr.h"

class CKXAxApp;
class CKXAxPropertySet;
struct IHTMLWindow2;

// What the history manager uses of the application: CKXAxApp, or a stand-in in tests.
class IAxHistApp {
public:
    // The top browser window with a reference added; false without one.
    virtual bool GetTopWindow(IHTMLWindow2** window) = 0;

protected:
    ~IAxHistApp() = default;
};

class CKXAxHistMgr : public IAxHistMgr {
public:
    explicit CKXAxHistMgr(IAxHistApp* app);
    ~CKXAxHistMgr() override = default;
    CKXAxHistMgr(const CKXAxHistMgr&) = delete;
    CKXAxHistMgr& operator=(const CKXAxHistMgr&) = delete;

    // Creates the page-script registry on the top window's navigator; once it worked, nothing.
    void Initialize() override;
    // Takes a reply's navigation info (child "hui") for the history update that follows the navigation;
    // writes the history item at once when the info asks for it.
    void ProcessNavInfo(CKXAxPropertySet& info) override;
    // Only the navigation name ("n") of a set, as the title of the next history document.
    void ProcessExtraNavInfo(const CKXAxPropertySet* info);
    // Undoes a replayed navigation: the history frame goes back to where it was, without replaying.
    void GotoPreviousSelection() override;
    // A history document replays its navigation: no history is written until it completes.
    void SetHistoryNavInProgress(int16_t position) override;
    // After a navigation: goes back over the entries a form submit left and writes the new item.
    void UpdateHistory() override;
    bool CanUpdateHistory();
    // Before a form submit: one placeholder item, however often it is called before the reply.
    void MarkFormSubmit() override;
    bool HistoryBack(int32_t count);

    bool GetHistoryNavFlag() const override { return m_bRecording; }
    bool GetFormSubmitFlag() const override { return m_bSubmitOutsideView; }
    void SetFormSubmitFlag(bool submitted) override { m_bSubmitOutsideView = submitted; }

    int32_t GetCurrentPosition() const { return m_currentPosition; }
    int32_t GetPreviousPosition() const { return m_previousPosition; }
    bool IsInitialized() const { return m_bInitialized; }
    bool IsFormSubmitPending() const { return m_bFormSubmitPending; }

private:
    void GenerateHistoryItem(bool placeholder);
    // Runs the scripts in the top window in order, up to the first that fails; true when all ran.
    bool RunScripts(std::initializer_list<std::u16string_view> scripts);

    bool m_bSubmitOutsideView = false;  // the form submitted targets "KX_SearchCenter" or "Dashboard"
    bool m_bReplaceRequested = false;   // "hrpl"
    bool m_bUpdateRequested = false;    // "hupd"
    std::u16string m_navName;           // "n": the next history document's title
    std::u16string m_navAction;         // "hnact": script that replays the navigation
    bool m_bReplaceCurrent = false;     // the next document replaces the current browser entry
    bool m_bInitialized = false;
    bool m_bRecording = true;  // false while a navigation replayed from the history is in progress
    bool m_bAllowUpdateWithoutNavInfo = false;  // "hiupd"
    bool m_bNavInfoReceived = false;
    bool m_bFormSubmitPending = false;
    int32_t m_previousPosition = 0;
    int32_t m_currentPosition = 0;
    uint64_t m_lastKey = 0;  // of the last item written
    IAxHistApp* m_pApp = nullptr;
};

// The history manager of an application, for the application's client factory.
std::unique_ptr<IAxHistMgr> CreateHistMgr(CKXAxApp& app);
