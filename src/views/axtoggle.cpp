/*
 * Carries a list of variants from the object info into a native select box, and the user's pick
 * back to the applet. ProcessObjectInfo has to come before Bind, which finds the element by the id
 * and loads the variants, and ShowSelection needs the results of both. A variant's sequence number
 * is its position in m_itemArray, and the box holds these numbers as its values. A pick arrives in
 * OnControlEvent and goes through ToggleTo to the applet's InvokeMethod. The CKXAxApplet methods
 * at the end create the toggle and forward calls to it.
 */
#include "views/axtoggle.h"

#include "app/axapp.h"
#include "foundation/axconsttables.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/base/text.h"
#include "views/axapplet.h"
#include "views/axview.h"

namespace {

// A sequence number as the native control gives it: a whole decimal number, nothing else.
bool ParseSequence(std::u16string_view text, int32_t& sequence) {
    // Nine digits give at most 999999999, which fits in int32_t, so the loop cannot overflow. "42"
    // becomes 4, then 4 * 10 + 2. An empty text, a sign or a blank is refused, and sequence is
    // then left untouched.
    if (text.empty() || text.size() > 9) return false;
    int32_t value = 0;
    for (char16_t digit : text) {
        if (digit < u'0' || digit > u'9') return false;
        value = value * 10 + (digit - u'0');
    }
    sequence = value;
    return true;
}

}  // namespace

CKXAxToggle::CKXAxToggle(CKXAxApp& app, CKXAxApplet* applet) : CKXAxObjectBase(&app), m_pApplet(applet) {
    m_name = u"KarvToggle";
}

CKXAxToggle::~CKXAxToggle() {
    m_itemArray.RemoveAll();
    // The control belongs to the page and can outlive this object, so it must drop its callback
    // before the pointer is released.
    if (m_spCtrl) (void)m_spCtrl->ClearCallbackInterface();
    m_spCtrl.Reset();
}

CKXAxApp& CKXAxToggle::GetAxApp() const { return static_cast<CKXAxApp&>(*GetApp()); }

HRESULT CKXAxToggle::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoToggle, face);
}

// ----- Object info -----

void CKXAxToggle::ProcessObjectInfo(CKXAxPropertySet& info) {
    // A set of the wrong type is turned away before anything is cleared, so the earlier variants
    // and selection survive it.
    if (info.GetType() != u"ti") {
        KX_ASSERT_FAILED_MSG(u"Wrong property set passed for toggle control info");
        return;
    }
    // List and selection are reset together, so a fault further down cannot leave an old selection
    // pointing into a new list.
    m_itemArray.RemoveAll();
    m_selectedToggleSeq = -1;

    std::u16string value;
    if (!info.GetProperty(u"tis", value) || value.empty()) {
        KX_ASSERT_FAILED_MSG(u"Missing toggle items property for toggle info");
        return;
    }
    CKXAtlStringArray indices;
    (void)CKXAxUtil::DecodeStringArray(value, indices);
    CKXAxApp& app = GetAxApp();
    // The order of the indices fixes the sequence numbers: the first string looked up becomes
    // variant 0.
    for (const std::u16string& index : indices)
        m_itemArray.Add(app.LookupCachedString(index));

    if (!info.GetProperty(u"ts", value) || value.empty()) {
        KX_ASSERT_FAILED_MSG(u"Missing selected sequence property for toggle info");
        return;
    }
    m_selectedToggleSeq = platform::ParseLeadingInt32(value);
    // With three variants 0 to 2 pass, while 3 falls back to -1, the mark for no selection.
    // ShowSelection relies on this check when it indexes the array.
    if (m_selectedToggleSeq < 0 || static_cast<size_t>(m_selectedToggleSeq) >= m_itemArray.GetCount()) {
        m_selectedToggleSeq = -1;
        KX_ASSERT_FAILED_MSG(u"Bad sequence number property in toggle control info");
        return;
    }

    if (!info.GetProperty(u"tci", value) || value.empty()) {
        KX_ASSERT_FAILED_MSG(u"Missing ID property for toggle info");
        return;
    }
    m_id = value;
}

// ----- The native control -----

void CKXAxToggle::Bind() {
    platform::ComPtr<IHTMLElement> element;
    // A page without the toggle's element is no fault: the toggle just stays unbound.
    if (!m_pApplet || !m_pApplet->GetElementById(m_id, element.Receive()) || !element) return;

    m_spCtrl = GetHostedControl<IKXJGenCtrl>(element.Get());
    if (!m_spCtrl) {
        KX_ASSERT_FAILED_MSG(u"Error while doing QueryInterface on GenCtrl for toggle");
        return;
    }

    // The control reports its events through this object's COM face, so without a face that offers
    // IKXControlUI the setup ends here.
    platform::ComPtr<IKXCoObjectInternal> face;
    if (FAILED(GetCOMObject(face.Receive())) || !face) {
        KX_ASSERT_FAILED_MSG(u"Error when calling GetWrapper in toggle control initialization");
        return;
    }
    platform::ComPtr<IKXControlUI> callback;
    if (FAILED(face.As(&callback)) || !callback) return;

    (void)m_spCtrl->SetCallbackInterface(callback.Get(), 0);
    if (FAILED(m_spCtrl->put_ControlType(BSTR(u"select"))) ||
        FAILED(m_spCtrl->SetAttribute(JGC_ATTR_AUTOPOPUP, VARIANT(VARIANT_TRUE))))
        KX_ASSERT_FAILED_MSG(u"Failed to make the toggle's control a drop-down.");

    // Values and display texts are two encoded arrays matched by place: three variants give the
    // values "0", "1" and "2" beside their names. ToggleTo later reads one of these numbers back.
    CKXAtlStringArray sequences;
    for (size_t i = 0; i < m_itemArray.GetCount(); ++i)
        sequences.Add(platform::ToU16(static_cast<int64_t>(i)));
    std::u16string values;
    std::u16string displayValues;
    CKXAxUtil::EncodeStringArray(sequences, values);
    CKXAxUtil::EncodeStringArray(m_itemArray, displayValues);
    if (FAILED(m_spCtrl->SetComboValues(BSTR(values), BSTR(displayValues))))
        KX_ASSERT_FAILED_MSG(u"Failed to give the toggle's control its variants.");

    if (GetAxApp().HasCAS()) SetAutomation();
}

// Runs only from the end of Bind, where m_pApplet and m_spCtrl are known to be set.
void CKXAxToggle::SetAutomation() {
    CKXAtlStringArray description;
    for (std::u16string_view item :
         {std::u16string_view(m_name), std::u16string_view(m_name), std::u16string_view(u"N"),
          std::u16string_view(u"Data Type"), std::u16string_view(m_id),
          std::u16string_view(u"OBJTYPE_CONTROL"), std::u16string_view(u"N")})
        description.Add(std::u16string(item));
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(description, encoded);

    platform::ComPtr<IKXCoObjectInternal> appFace;
    platform::ComPtr<IKXApp> app;
    platform::ComPtr<IKXCoObjectInternal> appletFace;
    platform::ComPtr<IKXAutomation> appletAutomation;
    if (FAILED(GetAxApp().GetCOMObject(appFace.Receive())) || !appFace || FAILED(appFace.As(&app)))
        KX_ASSERT_FAILED_MSG(u"Failed to get the application's face for the toggle's automation.");
    if (FAILED(m_pApplet->GetCOMObject(appletFace.Receive())) || !appletFace ||
        FAILED(appletFace.As(&appletAutomation)))
        KX_ASSERT_FAILED_MSG(u"Failed to get the applet's face for the toggle's automation.");
    (void)m_spCtrl->SetAutomationProperties(app.Get(), appletAutomation.Get(), BSTR(encoded));

    platform::ComPtr<IKXAutomation> controlAutomation;
    // The query only tests that the control supports automation; what is added to the applet's
    // face is m_spCtrl itself.
    if (appletFace && SUCCEEDED(m_spCtrl.As(&controlAutomation)))
        (void)appletFace->AddChild(OBJTYPE_CONTROL, BSTR(m_name), m_spCtrl.Get());
}

// Needs an accepted selection and a bound control, otherwise it reports and leaves the display
// alone. The control is given the variant's text, not its number.
void CKXAxToggle::ShowSelection() {
    if (m_selectedToggleSeq < 0 || !m_spCtrl) {
        KX_ASSERT_FAILED_MSG(u"Error when population Toggle control");
        return;
    }
    if (FAILED(m_spCtrl->put_value(BSTR(m_itemArray[static_cast<size_t>(m_selectedToggleSeq)]))))
        KX_ASSERT_FAILED_MSG(u"Failed to show the selected variant in the toggle's control.");
}

// ----- The user's choice -----

HRESULT CKXAxToggle::ToggleTo() {
    if (!m_spCtrl) return E_FAIL;
    BSTR value;
    const HRESULT result = m_spCtrl->get_value(&value);
    if (FAILED(result)) return result;
    if (!m_pApplet) {
        KX_ASSERT_FAILED_MSG(u"Missing Applet object upon toggle selection");
        return E_FAIL;
    }
    // Text that is no whole number is refused like a number out of range, rather than read as 0.
    const std::u16string text = value.Text();
    int32_t sequence = -1;
    if (!ParseSequence(text, sequence) || static_cast<size_t>(sequence) >= m_itemArray.GetCount()) {
        KX_ASSERT_FAILED_MSG(u"Invalid sequence number when selecting toggle item");
        return E_FAIL;
    }
    if (sequence == m_selectedToggleSeq) return result;

    // The selection changes only with the toggle info the reply brings.
    CKXAxPropertySet input;
    input.SetProperty(u"ZORSeq", text);
    (void)m_pApplet->InvokeMethod(u"ToggleTo", input);
    return result;
}

HRESULT CKXAxToggle::OnControlEvent(EVENTTYPE event, const VARIANT& /*data*/, int16_t /*callbackId*/,
                                    VARIANT_BOOL* answer) {
    // The bounds check protects the name table only: an event outside it goes untraced but is
    // still handled below.
    if (event >= 0 && static_cast<size_t>(event) < EventTypeNames.size())
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CCKXAxToggle::OnControlEvent Event[%s]",
                 EventTypeNames[static_cast<size_t>(event)]);
    if (!answer) return E_POINTER;
    *answer = VARIANT_TRUE;
    // Focus in the box makes the owning applet the active one of its view. With no view, or when
    // the view refuses, the event fails.
    if (event == EVENT_ONFOCUS) {
        CKXAxView* view = m_pApplet ? m_pApplet->GetView() : nullptr;
        return view && view->SetActiveApplet(m_pApplet, false) ? S_OK : E_FAIL;
    }
    if (event == EVENT_ONLBSELECT) return ToggleTo();
    return S_OK;
}

bool CKXAxToggle::DumpState(CKXAxPropertySet& dump) {
    CKXAxUtil::AddStateDumpMember(dump, u"CAtlString", u"m_name", m_name);
    CKXAxUtil::AddStateDumpMember(dump, u"CAtlString", u"m_id", m_id);
    CKXAxUtil::AddStateDumpMember(dump, u"int", u"m_selectedToggleSeq",
                                  platform::ToU16(static_cast<int64_t>(m_selectedToggleSeq)));
    return true;
}

// ----- The applet's side of its toggle -----

void CKXAxToggleDeleter::operator()(CKXAxToggle* toggle) const { delete toggle; }

// Each call starts with a fresh, unbound toggle, so BindToggle has to run again before a selection
// can be shown. Only the first child set is read.
void CKXAxApplet::ProcessToggleInfo(CKXAxPropertySet& info) {
    if (m_pToggle) {
        KX_ASSERT_FAILED_MSG(u"Reassigning new toggle control to already allocated toggle");
        m_pToggle.reset();
    }
    m_pToggle.reset(new CKXAxToggle(GetAxApp(), this));
    if (info.GetChildCount() == 0) {
        KX_ASSERT_FAILED_MSG(u"Missing child property set for toggle control object info");
        return;
    }
    m_pToggle->ProcessObjectInfo(*info.GetChild(0));
}

void CKXAxApplet::BindToggle() {
    if (m_pToggle) m_pToggle->Bind();
}

void CKXAxApplet::ShowToggleSelection() {
    if (m_pToggle) m_pToggle->ShowSelection();
}

void CKXAxApplet::DumpToggle(CKXAxPropertySet& dump) {
    // The toggle's fields go into the nested set that AddStateDumpMember returns, not directly
    // into the applet's dump.
    if (m_pToggle)
        (void)m_pToggle->DumpState(
            *CKXAxUtil::AddStateDumpMember(dump, u"CKXAxToggle", m_pToggle->GetName(), u""));
}

// Null while there is no toggle or it is not bound. The toggle keeps the reference, so the pointer
// is valid only as long as the toggle holds the control.
IKXJGenCtrl* CKXAxApplet::GetToggleControl() const { return m_pToggle ? m_pToggle->GetControl() : nullptr; }
