// The command table's accelerators: loading the definitions into the command manager's key map, and
// finding the command of a pressed key.
#include "commands/axcmdmgr.h"

#include "commands/cmdmgr.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/messages.h"

using platform::ComPtr;

// Passes only key combinations to m_owner; the commands stay in the property sets, where
// FindAcceleratorCommand looks them up when a key comes in. The two loaders below run this once
// per set, so the fixed keys are set again each time.
void CKXCmdMgr::LoadAccelerators(const CKXAxPropertySet& accelerators) {
    m_owner.Enable(0);
    // The arguments after the key are Shift, Ctrl and Alt, so this is Enter with Ctrl, then Escape
    // and Tab both plain and with Ctrl. They are set even when no definition lists them.
    m_owner.SetAccelerator(VK_RETURN, 0, 1, 0);
    m_owner.SetAccelerator(VK_ESCAPE, 0, 0, 0);
    m_owner.SetAccelerator(VK_ESCAPE, 0, 1, 0);
    m_owner.SetAccelerator(VK_TAB, 0, 0, 0);
    m_owner.SetAccelerator(VK_TAB, 0, 1, 0);
    for (int i = 0; i < accelerators.GetChildCount(); ++i) {
        const CKXAxPropertySet& entry = *accelerators.GetConstChild(i);
        std::u16string key;
        // Four characters are the least that hold three modifier digits and a key code: "01013" is
        // Ctrl with code 13, Enter. Entries without a key, such as those that only name a class,
        // are skipped here.
        if (entry.GetPropertyCount() == 0 || !entry.GetProperty(u"key", key) || key.size() < 4) continue;
        // Shift, Ctrl and Alt digits, then the virtual key in decimal.
        const std::optional<int32_t> vk = platform::ParseInt32(std::u16string_view(key).substr(3));
        if (!vk || *vk <= 0 || *vk > 0xFFFF) continue;
        m_owner.SetAccelerator(static_cast<int16_t>(*vk), key[0] == u'1', key[1] == u'1', key[2] == u'1');
    }
    m_owner.Enable(1);
}

void CKXCmdMgr::LoadBaseAccelerators(const CKXAxPropertySet& baseAccelerators) {
    for (int i = 0; i < baseAccelerators.GetChildCount(); ++i)
        LoadAccelerators(*baseAccelerators.GetConstChild(i));
}

void CKXCmdMgr::MergeAppletAccelerators(const CKXAxPropertySet& accelerators) {
    for (int i = 0; i < accelerators.GetChildCount(); ++i) {
        const CKXAxPropertySet& set = *accelerators.GetConstChild(i);
        // The set's type is the applet name that ProcessAccelerator looks up. The first set for an
        // applet stays, and a later one of that type is skipped whole, its keys included.
        if (m_appletAccelerators.FindChildByType(set.GetType(), 0) >= 0) continue;
        LoadAccelerators(*m_appletAccelerators.AddChild(set));
    }
}

// Compares the texts exactly, so a stored key must spell its code without leading zeros: "01013"
// matches Ctrl+Enter, "010013" does not. The first match ends the search even if its command is
// empty, which callers take as not found.
std::u16string CKXCmdMgr::FindAcceleratorCommand(const CKXAxPropertySet& set, std::u16string_view keyText) {
    for (int i = 0; i < set.GetChildCount(); ++i) {
        const CKXAxPropertySet& entry = *set.GetConstChild(i);
        if (entry.GetPropertyOrEmpty(u"key") == keyText) return entry.GetPropertyOrEmpty(u"Command");
    }
    return {};
}

// Tries the active applet's own key methods, then its set, then the classes that set names, then
// m_accelerators; the first command found runs. Returns true when the key is used up.
bool CKXCmdMgr::ProcessAccelerator(UINT vk, bool shift, bool ctrl, bool alt) {
    // A modifier pressed alone returns before anything is recorded and without CancelEvent.
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return false;
    const std::u16string keyText =
        platform::Format(u"%d%d%d%d", shift ? 1 : 0, ctrl ? 1 : 0, alt ? 1 : 0, static_cast<int>(vk));

    ComPtr<IKXApplet> active;
    std::u16string appletName;
    VARIANT_BOOL recording = VARIANT_FALSE;
    if (m_spApp) {
        ComPtr<IKXView> view;
        if (SUCCEEDED(m_spApp->GetMainView(view.Receive())) && view &&
            SUCCEEDED(view->GetActiveApplet(active.Receive())) && active) {
            BSTR name;
            if (SUCCEEDED(active->GetName(&name))) appletName = name.Text();
        } else {
            active.Reset();
        }
        if (FAILED(m_spApp->IsRecording(&recording))) recording = VARIANT_FALSE;
    }

    // The recorder hears of the key before its command runs, and also of keys that turn out to
    // have no command.
    if (recording == VARIANT_TRUE) {
        VARIANT_BOOL proceed = VARIANT_FALSE;
        KX_ASSERT(SUCCEEDED(m_spApp->PreFireAccelerator(&proceed)) && proceed == VARIANT_TRUE);
        CKXAxPropertySet args;
        args.SetProperty(u"Accelerator", keyText);
        ComPtr<IKXAutomation> automation;
        (void)platform::QueryInterfaceTo(m_spApp.Get(), &automation);
        const ComPtr<IKXPropertySet> comArgs = cmdmgr_detail::NewCOMSet(m_spApp.Get(), args);
        (void)m_spApp->FireRecorderEvent(REQID_PROCESSACCELERATOR, automation.Get(), OBJTYPE_APPLICATION,
                                         comArgs.Get());
    }

    if (active) {
        const auto runKeyMethod = [&](std::u16string_view method) {
            // Starts as true, so a method that fails or leaves the answer alone uses up the key;
            // only a successful call that answers false gives it to the page.
            VARIANT_BOOL handled = VARIANT_TRUE;
            if (SUCCEEDED(active->InvokeMethod(BSTR(method), nullptr, &handled)) &&
                handled == VARIANT_FALSE) {
                // The applet leaves the key to the page.
                m_owner.CancelEvent();
                return false;
            }
            return true;
        };
        if (keyText == m_ctrlEnterKey) return runKeyMethod(u"OnEnterKey");
        if (keyText == m_escapeKey) return runKeyMethod(u"OnEscapeKey");
        if (keyText == m_ctrlTabKey) return true;
    }

    if (!appletName.empty()) {
        if (const int index = m_appletAccelerators.FindChildByType(appletName, 0); index >= 0) {
            const CKXAxPropertySet& appletSet = *m_appletAccelerators.GetConstChild(index);
            if (const std::u16string command = FindAcceleratorCommand(appletSet, keyText); !command.empty()) {
                ProcessCommand(command, true);
                return true;
            }
            // Classes are tried in the order of the applet's entries, after its own commands;
            // those without a base set or a match are passed over.
            for (int i = 0; i < appletSet.GetChildCount(); ++i) {
                const std::u16string className = appletSet.GetConstChild(i)->GetPropertyOrEmpty(u"class");
                if (className.empty()) continue;
                const int baseIndex = m_baseAccelerators.FindChildByType(className, 0);
                if (baseIndex < 0) continue;
                std::u16string command =
                    FindAcceleratorCommand(*m_baseAccelerators.GetConstChild(baseIndex), keyText);
                if (command.empty()) continue;
                // A class's command names its applet "#AN": it runs on the active applet.
                CKXAxPropertySet inlineSet;
                if (ParseInlineCommand(command, inlineSet) &&
                    inlineSet.GetPropertyOrEmpty(u"Applet") == u"#AN") {
                    inlineSet.SetProperty(u"Applet", appletName);
                    inlineSet.EncodeAsString(command, false);
                }
                ProcessCommand(command, true);
                return true;
            }
        }
    }

    if (const std::u16string command = FindAcceleratorCommand(m_accelerators, keyText); !command.empty()) {
        ProcessCommand(command, true);
        return true;
    }
    m_owner.CancelEvent();
    return false;
}
