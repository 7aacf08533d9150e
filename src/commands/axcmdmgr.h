// CKXCmdMgr: the command table of a command manager. It knows the application's commands as the web engine
// feeds them (the global menu with the application and base accelerators, and the notification sets with
// command states, command definitions, command inputs, toolbar states and applet accelerators), answers
// whether a command can run, runs it, and prepares the menus' item states.
//
// A command text is one of: an inline set ("@" and an encoded property set), the star form
// ("*Target*Service*Method*Applet*Method Argument*dx*dy"), or a plain name that the web engine's command
// service runs or delegates to an applet method. A plain name containing "#" is a batch command, whose
// state comes from the server's "BatchCanInvoke" answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/axprops.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/wintypes.h"

class CKXCoCommandManager;
struct IAxTimer;
struct IKXApp;
struct IKXPropertySet;
struct IKXService;

class CKXCmdMgr {
public:
    explicit CKXCmdMgr(CKXCoCommandManager& owner);
    virtual ~CKXCmdMgr();
    CKXCmdMgr(const CKXCmdMgr&) = delete;
    CKXCmdMgr& operator=(const CKXCmdMgr&) = delete;

    // Stores the application and takes its timer.
    void SetApplication(IKXApp* application);
    // Lets go of the application, its timer and its command service: the application owns this table's
    // manager, so holding it past the page's unload would keep both alive for ever.
    void ReleaseApplication();
    IKXApp* GetApplication() const { return m_spApp.Get(); }
    IAxTimer* GetTimer() const { return m_spTimer.Get(); }

    // Asks (`invoke` false) or runs a command.
    bool ProcessCommand(std::u16string_view command, bool invoke);
    bool CanInvokeCommand(std::u16string_view command) { return ProcessCommand(command, false); }
    bool InvokeCommand(std::u16string_view command) { return ProcessCommand(command, true); }
    // The command's definition from StateEx ("#" commands) or StateExToolBar; false when it has none.
    bool GetCommandDefinition(std::u16string_view command, CKXAxPropertySet& definition) const;

    // `menu` in: the initialization info a popup's manager received from the base manager, or empty;
    // out: the global menu.
    bool PrepareGlobalMenu(CKXAxPropertySet& menu);
    bool PrepareAppletMenu(std::u16string_view applet, CKXAxPropertySet& menu);
    bool PrepareLinkMenu(std::u16string_view toolbar, std::u16string_view menu,
                         std::u16string_view menuCommand, CKXAxPropertySet& linkMenu);
    // Sets "Enabled" and "Checked" of every command item of the menu.
    void UpdateMenuStates(CKXAxPropertySet& menu);
    void ProcessNotifications(const CKXAxPropertySet& notifications);
    // Replaces the batch states.
    void UpdateBatchMethods(const CKXAxPropertySet& methods);
    const CKXAxPropertySet& GetInitializationInfo() const { return m_globalMenuCache; }
    // A popup's manager takes the base manager's initialization info as its global menu.
    void SetInitializationInfo(const CKXAxPropertySet& info) { m_globalMenuCache.Copy(info); }

    // ----- Accelerators (axcmdmgraccel.cpp) -----

    // Registers the fixed keys and the set's keys with the command manager.
    void LoadAccelerators(const CKXAxPropertySet& accelerators);
    void LoadBaseAccelerators(const CKXAxPropertySet& baseAccelerators);
    // Keeps the first set of each applet.
    void MergeAppletAccelerators(const CKXAxPropertySet& accelerators);
    // True when a command took the key.
    bool ProcessAccelerator(UINT vk, bool shift, bool ctrl, bool alt);

    // Parses a command text as an inline command; false for a plain command.
    static bool ParseInlineCommand(std::u16string_view command, CKXAxPropertySet& inlineSet);

private:
    // The command's input for a run; `inlineSet` is the inline command's own set, or null.
    void BuildCommandInput(std::u16string_view command, const CKXAxPropertySet* inlineSet,
                           CKXAxPropertySet& input) const;
    bool ProcessPlainCommand(std::u16string_view command, bool invoke);
    bool ProcessInlineCommand(std::u16string_view command, const CKXAxPropertySet& inlineSet, bool invoke);
    // Calls a method of the command service; `output` is the reply's "ResultSet" or the whole reply.
    bool CallCmdMgrService(std::u16string_view method, CKXAxPropertySet& input, CKXAxPropertySet& output);
    IKXService* GetCommandService();
    // The name of the main view's active applet; empty when there is none.
    std::u16string GetActiveAppletName();
    static void CopyBatchStates(const CKXAxPropertySet& source, CKXAxPropertySet& state);
    // The "Command" of the first entry whose "key" is the key text; empty when none.
    static std::u16string FindAcceleratorCommand(const CKXAxPropertySet& set, std::u16string_view keyText);

    // ----- Data model, in this order -----

    CKXAxPropertySet m_appletAccelerators;
    CKXAxPropertySet m_baseAccelerators;
    CKXAxPropertySet m_state;
    CKXAxPropertySet m_stateToolBar;
    CKXAxPropertySet m_appletMenuCache;
    CKXAxPropertySet m_globalMenuCache;
    CKXAxPropertySet m_stateEx;
    CKXAxPropertySet m_stateExToolBar;
    CKXAxPropertySet m_flags;
    CKXAxPropertySet m_flagsToolBar;
    const std::u16string m_ctrlTabKey = u"0109";
    const std::u16string m_ctrlEnterKey = u"01013";
    const std::u16string m_escapeKey = u"00027";
    const std::u16string m_tabKey = u"0009";
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IKXService> m_spCmdService;
    platform::ComPtr<IAxTimer> m_spTimer;
    CKXCoCommandManager& m_owner;
    CKXAxPropertySet m_accelerators;
};

// The COM and client forms of a property set meet as text: these copy between them.
namespace cmdmgr_detail {
// The content of a COM set; false (and `set` empty) when it cannot be read.
bool ReadCOMSet(IKXPropertySet* source, CKXAxPropertySet& set);
// A new COM set from the application holding a copy of `set`; null on failure.
platform::ComPtr<IKXPropertySet> NewCOMSet(IKXApp* application, const CKXAxPropertySet& set);
// Replaces the content of a COM set.
bool WriteCOMSet(const CKXAxPropertySet& set, IKXPropertySet* target);
}  // namespace cmdmgr_detail
