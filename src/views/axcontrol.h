// CKXAxControl: the client mirror of one control of an applet (a field, a button, a link, a plain value or,
// in a list applet, a list column). It keeps what the object info says about the control, the HTML of its
// mini button or link, and the native field control or custom control that its applet binds to the page
// element; it reacts to the native control's events, turns field values into the HTML a span or list cell
// shows, and reads and writes the style properties that page script asks its face for.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/iaxview.h"
#include "foundation/axconsttables.h"
#include "foundation/axpropmap.h"
#include "foundation/axprops.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxjgenctrl.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/page/html_dom.h"
#include "platform/page/html_parser.h"

class CKXAxApp;
class CKXAxApplet;
class CKXAxIconMap;

// A script event name and its text; an event name of the control's "s" child.
using CKXAtlMapStringToString = CKXAxPropertyMap<std::u16string>;

// A VARIANT's text through VariantChangeType to VT_BSTR; a failing conversion raises its HRESULT as
// platform::ComError.
void AssignVariantToString(const VARIANT& value, std::u16string& text);

class CKXAxControl final : public IAxControl {
public:
    explicit CKXAxControl(CKXAxApp& app);
    ~CKXAxControl() override;

    CKXAxApp& GetAxApp() const;

    // ----- Object info -----

    // Reads a set of type "c" (form control), "co" (list column) or "cc" (custom control).
    void ProcessObjectInfo(CKXAxPropertySet& info);
    // The id of the control's page element: the explicit input name, else the list column's span prefix
    // followed by the applet's active row.
    std::u16string GetInputName() const;
    // The nodes the page parses from `html` when it is the enabled or disabled text BuildButtonHTML last
    // wrote for a button without an image, from names and a caption the page reads as they are written
    // (printable ASCII without quotes, "&", "<", ">" or "\\"; a caption not blank at either end): a
    // change of view writes each of its buttons, and parsing them would be the larger part of that.
    // Null for any other text, which is parsed. The nodes stay the control's until it writes its texts again.
    const std::vector<platform::ParsedNode>* FindButtonNodes(std::u16string_view html) const;

    // ----- Events of the native control -----

    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId, VARIANT_BOOL* handled);
    bool OnBlur();
    bool OnCallZOR(std::u16string_view request);
    bool OnEditField();
    bool OnEnterKey();
    bool OnFocus();
    bool OnListBoxSelect();
    bool OnPick();
    bool OnEmbedObject(int32_t kind);

    // ----- Value HTML and script properties -----

    // The HTML form of a value: icon, encoding, link or drilldown link.
    std::u16string GetValueHTML(std::u16string_view value);
    bool GetProperty(std::u16string_view name, std::u16string& value);
    bool SetProperty(std::u16string_view name, std::u16string_view value);
    std::u16string GetLabelProperty(std::u16string_view name);
    bool SetLabelProperty(std::u16string_view name, std::u16string_view value);
    // The native control's request for a display form: an array of value, type and format. It reads no
    // control state, so the control's face answers it also after the control is gone.
    static HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted);
    std::u16string GetSelText();

    // ----- State dump -----

    bool DumpState(CKXAxPropertySet& dump);

    // ----- IAxControl -----

    IKXJGenCtrl* GetCtrl() const override { return m_spCtrl.Get(); }
    IKXCustomControl* GetCCCtrl() const override { return m_spCCCtrl.Get(); }

    // ----- Data model, in the order of the state dump -----

    bool m_bShowBase = false;
    bool m_bInEventHandler = false;
    std::u16string m_popupAppletType;
    int32_t m_colNum = 0;
    int32_t m_rowIndex = 0;
    size_t m_index = 0;
    CKXAxApplet* m_pApplet = nullptr;
    std::u16string m_uiType;
    std::u16string m_displayName;
    std::u16string m_displayFormat;
    std::u16string m_fieldName;
    bool m_bEditField = false;
    std::u16string m_justification;
    std::u16string m_promptText;
    bool m_bAutoSize = false;
    std::u16string m_inputName;
    std::u16string m_spanPrefix;
    bool m_bHaveSorts = false;
    std::u16string m_invokeMethod;
    std::u16string m_enabledHTML;
    std::u16string m_disabledHTML;
    std::u16string m_iconMapName;
    std::u16string m_inputMethod;
    std::u16string m_displayMode;
    int32_t m_maxCharsDisp = 0;
    int32_t m_HTMLHeight = 0;
    int32_t m_HTMLWidth = 0;
    int32_t m_HTMLSequence = 0;
    bool m_bBoundedPick = false;
    std::u16string m_pickAppletName;
    int32_t m_popupHeight = 0;
    int32_t m_popupWidth = 0;
    int32_t m_maxSize = 0;
    std::u16string m_currField;
    CKXAtlMapStringToString m_scriptMap;
    bool m_bObjectVisible = true;
    std::u16string m_defaultMethod;
    platform::ComPtr<IKXJGenCtrl> m_spCtrl;
    platform::ComPtr<IKXCustomCtrl> m_spCCCtrl;
    std::unique_ptr<CKXAxPropertySet> m_ccPropSet;
    std::unique_ptr<CKXAxPropertySet> m_mthdPropSet;
    std::unique_ptr<CKXAxPropertySet> m_pRadioGroupPropSet;
    bool m_bRTCAlwaysShowToolbars = false;
    bool m_bRTCLaunchpadEnabled = false;
    std::u16string m_RTCGraphicField;
    std::u16string m_RTCLinkField;
    CKXAxIconMap* m_pIconMap = nullptr;
    std::u16string m_styleText;
    std::u16string m_bitmap;
    std::u16string m_disBitmap;

    // ----- Members the dump leaves out -----

    bool m_bHighlight = false;
    bool m_bRTL = false;
    bool m_bEscapeScriptValue = false;
    bool m_bQueryWatermark = false;
    bool m_bIsSpan = false;
    std::u16string m_msgTemplate;
    CKXAtlMapStringToString m_msgFieldMap;
    bool m_bSticky = false;
    bool m_bLeavingField = false;
    bool m_bEncodePlainText = false;
    // The Java control's automation wrapper (set when the Java control is bound for a test tool).
    platform::ComPtr<IKXJavaAutomation> m_spJavaAutomation;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    // One member of the data model: its row of the state dump (none for an empty name) and the object-info
    // key that sets it (none for an empty key), read in its form.
    enum class MemberForm {
        CachedText,  // a string-cache index
        Text,
        Flag,     // "1"
        YesFlag,  // "Y"
        Number,   // leading decimal digits
        Special,  // read by ApplyProperty itself; dumped by `dump`
    };
    using MemberDump = void (*)(const CKXAxControl& control, CKXAxPropertySet& dump);
    struct Member {
        std::u16string_view name;
        std::u16string_view key;
        MemberForm form = MemberForm::Special;
        std::u16string CKXAxControl::*text = nullptr;
        bool CKXAxControl::*flag = nullptr;
        int32_t CKXAxControl::*number = nullptr;
        MemberDump dump = nullptr;
    };
    // The members in the order of the state dump.
    static std::span<const Member> Members();

    void ApplyProperty(const Member& member, const std::u16string& value, std::u16string_view setType);
    void BuildButtonHTML();
    // The texts BuildButtonHTML writes, from the control as it is now, with the view's zone and the applet's
    // name they hold; `plain` when they are of the button form whose names and caption the page reads as
    // they are (see FindButtonNodes).
    struct ButtonTexts {
        std::u16string enabled;
        std::u16string disabled;
        std::u16string zone;
        std::u16string appletName;
        bool plain = false;
    };
    ButtonTexts MakeButtonTexts() const;
    // The nodes the page parses from plain texts, enabled or disabled.
    std::vector<platform::ParsedNode> MakeButtonNodes(const ButtonTexts& texts, bool enabled) const;
    // The plain texts BuildButtonHTML last wrote, each with its nodes; none for texts of another form.
    struct BuiltButton {
        std::u16string text;
        std::vector<platform::ParsedNode> nodes;
    };
    std::vector<BuiltButton> m_builtButtons;
    // Runs the control's script for the event ("onblur", "onfocus") in the view-shadow frame; true when
    // there is none to run.
    bool RunScriptEvent(std::u16string_view event);
    // The popup is up for another applet or this control is not the active one: picks are refused.
    bool RefusesPick();
    // The control's element with its OBJECT interface and style; all null without an element.
    struct ElementParts {
        platform::ComPtr<IHTMLElement> element;
        platform::ComPtr<IHTMLObjectElement> object;
        platform::ComPtr<IHTMLStyle> style;
    };
    ElementParts GetElementParts();
    // The style of the label's parent element; null without it.
    platform::ComPtr<IHTMLStyle> GetLabelStyle();
};
