// The rich-text mode of the field control: the hosted editing browser, its bars, their commands, find and
// replace, export and import, and the strip-HTML operation of text-only text areas.
#include "fieldctrl/genctrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fieldctrl/cortcambientprop.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/kernel/process_launcher.h"
#include "platform/page/html_editing.h"
#include "platform/ui/combobox.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/listview.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/styles.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"

using namespace fieldctrl_detail;
using platform::ComPtr;

namespace {

// Runs the rich-text mode of the field: it hosts a browser control as the editor, lays rows of
// toolbars below it and turns their buttons into editing commands. CreateRTCControl makes the
// browser and the bars, but m_spRTCDocument stays null until the browser's event reaches
// OnRTCDocumentReady. Commands and notifications come in through HandleRTCCommand and OnRTCNotify,
// keys through TranslateRTCAccelerator. m_rtcRow0 and m_rtcRow1 record which bars are visible, and
// m_rtcFindBookmark where the next search begins. The value crosses as the body's HTML in
// WriteRTCValue and ReadRTCValue, and ReleaseRTCControl takes the browser and the bars down again.
constexpr UINT kRTCHostId = 212;
constexpr UINT kMainBarId = 213;
constexpr UINT kPaletteBarId = 216;
constexpr UINT kFindBarId = 217;
constexpr UINT kReplaceBarId = 218;
constexpr UINT kFindGoId = 219;
// The find bar and the replace bar both use this id for their search box, and both use kFindGoId
// for their button, so FindReplaceRTC reads whichever bar is showing with the same code.
constexpr UINT kFindEditId = 220;
constexpr UINT kReplaceEditId = 221;
constexpr UINT kReplaceAllId = 222;
// The main bar's commands run without a gap from 32769 to 32787, nineteen numbers for nineteen
// button places. The order in which CreateRTCToolbars fills the bar has to agree with them.
constexpr int kFindReplaceCommand = 32769;
constexpr int kLastMainCommand = 32787;
constexpr int kFontColorCommand = 32777;
constexpr int kBoldCommand = 32778;
constexpr int kItalicCommand = 32779;
constexpr int kUnderlineCommand = 32780;
// One command for each palette entry: 32810 - 32788 + 1 = 23, the size of kPalette. A longer
// palette needs a longer range here, and the switch command that follows directly would have to
// move out of its way.
constexpr int kFirstColorCommand = 32788;
constexpr int kLastColorCommand = 32810;
constexpr int kSwitchFindReplaceCommand = 32811;
constexpr int kRowHeight = 27;
constexpr DWORD kRTCHostStyle = 0x56200000;
constexpr DWORD kDontPrompt = 2;
constexpr std::u16string_view kLinkMarker = u"RTCLinkInsertionPoint";
constexpr std::u16string_view kPictureMarker = u"RTCGraphicInsertionPoint";
constexpr std::u16string_view kCaption = u"Karvel";

// The position in this table is the identity of a colour: it gives the command (32788 + index),
// the index passed to OnRTCSelectColor and the picture shown on the font colour button. Reordering
// the entries changes all three together.
constexpr std::array<COLORREF, 23> kPalette = {0x000000, 0x999999, 0x66CC66, 0xFF9933, 0xFF00CC, 0x6600FF,
                                               0x33CCFF, 0x3366FF, 0xCCCC66, 0xFF9999, 0x339933, 0xCC6666,
                                               0xCC0099, 0x6600CC, 0x9399CC, 0x999933, 0xCC6633, 0x666600,
                                               0x993300, 0x990066, 0x660099, 0x006699, 0x996666};

// The nineteen main-bar commands and the button that switches between find and replace. The
// palette commands are not listed, so GetRTCTooltip answers them with an empty text.
constexpr std::array<std::pair<int, std::u16string_view>, 20> kTooltipProperties = {{
    {32769, u"RTCFindReplace"}, {32770, u"RTCImportHTML"},  {32771, u"RTCExportHTML"},
    {32772, u"RTCLink"},        {32773, u"RTCImage"},       {32774, u"RTCCut"},
    {32775, u"RTCCopy"},        {32776, u"RTCPaste"},       {32777, u"RTCFontColor"},
    {32778, u"RTCBold"},        {32779, u"RTCItalic"},      {32780, u"RTCUnderline"},
    {32781, u"RTCOL"},          {32782, u"RTCUL"},          {32783, u"RTCIndent"},
    {32784, u"RTCOutdent"},     {32785, u"RTCLeft"},        {32786, u"RTCCenter"},
    {32787, u"RTCRight"},       {32811, u"RTCFindReplace"},
}};

// The commands that only execute an editing command on the document.
constexpr std::array<std::pair<int, DWORD>, 13> kExecutedCommands = {{
    {32774, 16},
    {32775, 15},
    {32776, 26},
    {32778, 52},
    {32779, 56},
    {32780, 63},
    {32781, 2184},
    {32782, 2185},
    {32783, 2186},
    {32784, 2187},
    {32785, 59},
    {32786, 57},
    {32787, 60},
}};

// One table for all fields of the process, null until the first tooltip is asked for. Releasing
// any field's browser empties it, so the texts are read again on the next request.
std::unique_ptr<std::map<int, std::u16string>>& Tooltips() {
    static std::unique_ptr<std::map<int, std::u16string>> tooltips;
    return tooltips;
}

// The outcome of the lookup is not passed on: `value` starts empty, so a caller that has a default
// text to fall back on tests for an empty result, as the import filter and the write error do.
std::u16string UIText(std::u16string_view name) {
    std::u16string value;
    CKXAxUIProperty::GetProperty(name, value);
    return value;
}

// Puts `value` in place of the first `placeholder` of `text`, as text.
std::u16string Substitute(std::u16string text, std::u16string_view placeholder, std::u16string_view value) {
    // Only the first occurrence is replaced, which lets calls be chained: two calls with "%s" on
    // "file %s.  %s" fill the first and then the second place. A text without the placeholder
    // comes back unchanged.
    const size_t at = text.find(placeholder);
    if (at != std::u16string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

// Looks at direct children only, in their window order, and returns the first match or null.
// Reaching a deeper window takes one call per level, as RTCServerWindow does.
HWND ChildOfClass(HWND parent, std::u16string_view className) {
    for (HWND child = platform::GetWindow(parent, GW_CHILD); child;
         child = platform::GetWindow(child, GW_HWNDNEXT)) {
        if (platform::GetClassName(child) == className) return child;
    }
    return nullptr;
}

// The folder that exports go to: made at the first export, private to the user, removed when the host
// unloads the module (or, for a host that never asks, when the process ends). The host may ask from
// another thread.
struct ExportFolder {
    // Guards `path`. RTCExportFolder holds it while it makes the folder and Remove while it
    // deletes it, so a folder is never half made when it is removed.
    std::mutex mutex;
    std::filesystem::path path;
    ~ExportFolder() { Remove(); }
    void Remove() {
        std::lock_guard lock(mutex);
        // An empty path means that there is no folder, so a second call, such as the destructor's
        // after the host's, does nothing. Clearing the path below also lets a later export make a
        // new folder.
        if (path.empty()) return;
        std::error_code error;
        // The overload with an error code does not report a failed deletion by an exception, which
        // matters because the destructor runs this too.
        std::filesystem::remove_all(path, error);
        path.clear();
    }
};

// A function's static object is built at first use and destroyed at normal process exit, which is
// what removes the folder for a host that never asks.
ExportFolder& TheExportFolder() {
    static ExportFolder folder;
    return folder;
}

}  // namespace

// The browser's events: the document became ready; its selection changed.
class CKXJGenCtrl::RTCBrowserSink final : public IWebBrowserEvents {
public:
    explicit RTCBrowserSink(CKXJGenCtrl* owner) : m_owner(owner) {}
    // Called by the field before it lets go of the sink. The browser may still hold a reference,
    // and an event that arrives afterwards finds a null owner and returns without touching the
    // field.
    void Disconnect() { m_owner = nullptr; }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return platform::AnswerQuery(platform::FindPageInterface<IWebBrowserEvents>(this, iid), this, object);
    }
    uint32_t AddRef() override { return m_refs.Add(); }
    uint32_t Release() override {
        const uint32_t remaining = m_refs.Drop();
        // The object deletes itself with its last reference; the private destructor keeps other
        // code from deleting it or putting it on the stack.
        if (remaining == 0) delete this;
        return remaining;
    }
    void DocumentComplete() override {
        if (!m_owner) return;
        // The field's readiness may focus it, whose owner may let go of it meanwhile.
        const platform::CallHold hold(m_owner);
        m_owner->OnRTCDocumentReady();
    }
    void SelectionChange() override {
        if (!m_owner) return;
        const platform::CallHold hold(m_owner);
        m_owner->ShowRTCSelectionState();
    }

private:
    ~RTCBrowserSink() = default;
    platform::RefCount m_refs;
    // Not a counted reference: the field owns the sink, and counting back would keep both alive.
    // The two event methods hold the field only for the length of their call.
    CKXJGenCtrl* m_owner;
};

CKXAxRTCToolbar* CKXJGenCtrl::GetRTCToolbar(int toolbar) const {
    // Bar numbers start one above the array's slots, so RTC_NONE and anything else outside the
    // range give null. Null is also the answer for a bar that has not been made yet, so callers
    // test it.
    return toolbar >= RTC_MAIN && toolbar <= RTC_REPLACE ? m_rtcToolbars[toolbar - 1].get() : nullptr;
}

void CKXJGenCtrl::CreateRTCControl() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"CKXJGenCtrl::CreateRTCControl()");
    // A second call while the browser exists is a no-op; ReleaseRTCControl has to run first to get
    // a fresh one.
    if (m_spRTCBrowser) return;
    platform::RegisterControlHostClass();
    m_hWndRTCHost = platform::CreateWindowEx(0, platform::kControlHostClass, u"about:blank", kRTCHostStyle,
                                             m_rcText.left, m_rcText.top, m_rcText.right - m_rcText.left,
                                             m_rcText.bottom - m_rcText.top, m_hWnd, kRTCHostId);
    ComPtr<IUnknown> control;
    if (m_hWndRTCHost) platform::AxHostGetControl(m_hWndRTCHost, control.Receive());
    m_spRTCBrowser = control.As<IWebBrowser2>();
    m_spRTCCommandTarget = control.As<IOleCommandTarget>();
    // Both interfaces are required. The release call also destroys the host window if that much
    // was made, so a failed attempt leaves the field as it was and m_hWndChild is not set to a
    // dead window.
    if (!m_spRTCBrowser || !m_spRTCCommandTarget) {
        KX_ASSERT_FAILED_MSG(u"CreateRTCControl failed!");
        ReleaseRTCControl(true);
        return;
    }
    m_hWndChild = m_hWndRTCHost;

    // The settings of the host around the browser: no context menu, the field's background colour,
    // and the object that answers the browser's ambient property questions. A failure here is
    // asserted, but the field goes on without that setting.
    ComPtr<IUnknown> host;
    platform::AxHostGetHost(m_hWndRTCHost, host.Receive());
    if (const ComPtr<IAxWinAmbientDispatchEx> ambient = host.As<IAxWinAmbientDispatchEx>()) {
        if (FAILED(ambient->put_AllowContextMenu(VARIANT_FALSE))) KX_ASSERT_FAILED();
        if (FAILED(ambient->put_BackColor(GetBackgroundColor()))) KX_ASSERT_FAILED();
        ComPtr<IDispatch> properties;
        if (FAILED(CKXCoRTCAmbientProp::CreateInstance(IDispatch::kIid,
                                                       reinterpret_cast<void**>(properties.Receive()))) ||
            FAILED(ambient->SetAmbientDispatch(properties.Get())))
            KX_ASSERT_FAILED();
    } else {
        KX_ASSERT_FAILED();
    }
    if (const ComPtr<IOleControl> oleControl = control.As<IOleControl>()) {
        // Tells the control that its ambient download settings have changed, so that it asks for
        // them again. This has to follow SetAmbientDispatch, since the answer comes from the
        // object set there.
        oleControl->OnAmbientPropertyChange(platform::DISPID_AMBIENT_DLCONTROL);
    } else {
        KX_ASSERT_FAILED_MSG(u"Unable to query the IOleControl interface!");
    }
    m_spRTCEvents = control.As<IWebBrowserEventSource>();
    if (m_spRTCEvents) {
        // The raw pointer is kept beside the owning one because Disconnect belongs to the sink
        // class and not to the event interface. DropRTCEvents clears both together.
        m_pRTCSink = new RTCBrowserSink(this);
        m_spRTCSink.Attach(m_pRTCSink);
        m_spRTCEvents->Advise(m_spRTCSink.Get(), &m_rtcEventCookie);
    }
    m_bDirty = true;
    CreateRTCToolbars();
    if (!m_value.empty()) UpdateWindowText();
}

void CKXJGenCtrl::OnRTCDocumentReady() {
    // The first ready event does the setup; later ones find the document already held and return.
    // The release of the browser resets it, so a new browser is set up again.
    if (m_spRTCDocument || !m_spRTCBrowser) return;
    ComPtr<IDispatch> document;
    m_spRTCBrowser->get_Document(document.Receive());
    m_spRTCDocument = document.As<IHTMLDocument2>();
    if (!m_spRTCDocument) {
        KX_ASSERT_FAILED_MSG(u"Unable to get the IHTMLDocument2 interface!");
        return;
    }
    VARIANT fontName{BSTR(u"Arial")};
    if (FAILED(ExecRTC(18, 0, &fontName))) KX_ASSERT_FAILED();
    VARIANT color(int32_t{2});
    if (FAILED(ExecRTC(55, 0, &color))) KX_ASSERT_FAILED();
    if (FAILED(m_spRTCDocument->get_parentWindow(m_spRTCDocWindow.Receive()))) KX_ASSERT_FAILED();
    // Design mode is what makes the document editable. A read-only field leaves it off, and its
    // text can be shown but not typed into.
    if (!m_bReadOnly) {
        if (const ComPtr<IHTMLDocumentEditing> editing = m_spRTCDocument.As<IHTMLDocumentEditing>())
            editing->put_designMode(BSTR(u"On"));
    }
    UpdateWindowText();
    // The field's own window may have been given the focus while the document was loading. It is
    // handed on now that there is a document to take it.
    if (platform::GetFocus() == m_hWnd) FocusEditWindow(false);
    // The browser nests its windows three deep, and the innermost one receives the keys. The walk
    // is written out here, not left to RTCServerWindow, because the outermost window is listened
    // to as well.
    const HWND embedding = ChildOfClass(m_hWndRTCHost, u"Shell Embedding");
    const HWND view = embedding ? ChildOfClass(embedding, u"Shell DocObject View") : nullptr;
    const HWND server = view ? ChildOfClass(view, u"Internet Explorer_Server") : nullptr;
    if (!server) {
        KX_ASSERT_FAILED_MSG(u"Unable to subclass Internet Explorer's Window!");
        return;
    }
    const HWND listened[] = {embedding, server};
    for (size_t i = 0; i < std::size(listened); ++i) {
        // Listeners outlive a browser: one made for an earlier browser is kept and pointed at the
        // new window.
        auto& listener = m_rtcListeners[i];
        if (!listener) listener = std::make_unique<CKXAxRTCMessageListener>(*this);
        (void)listener->Listen(listened[i]);
    }
}

// The bar shows the formats where the user is: the font name box names the face the selection's markup
// asks for (the one the document is saved with, whichever family stands in for it on the screen), and
// bold, italic and underline are pressed in where the selection has them.
void CKXJGenCtrl::ShowRTCSelectionState() {
    // Does nothing until both the main bar and the document exist, since selection events can come
    // at other times, for instance while the bars are being rebuilt.
    CKXAxRTCToolbar* main = GetRTCToolbar(RTC_MAIN);
    const ComPtr<IHTMLDocumentEditing> editing = m_spRTCDocument.As<IHTMLDocumentEditing>();
    if (!main || !editing) return;
    for (const auto& [command, name] :
         {std::pair{kBoldCommand, u"Bold"}, std::pair{kItalicCommand, u"Italic"},
          std::pair{kUnderlineCommand, u"Underline"}}) {
        VARIANT_BOOL state = VARIANT_FALSE;
        // A state that cannot be queried counts as off, so the button is released and does not
        // keep the look of the previous selection.
        main->CheckButton(command,
                          SUCCEEDED(editing->queryCommandState(BSTR(name), &state)) && state == VARIANT_TRUE);
    }
    const HWND combo = platform::GetDlgItem(main->Window(), static_cast<int>(kFontNameComboId));
    VARIANT face;
    if (!combo || FAILED(editing->queryCommandValue(BSTR(u"FontName"), &face))) return;
    // CB_ERR stands for no face. It is what remains when the selection names none, and passing it
    // to CB_SETCURSEL below empties the choice in the box.
    LRESULT index = CB_ERR;
    if (face.vt() == VT_BSTR && !face.bstrVal().Text().empty()) {
        const std::u16string name = face.bstrVal().Text();
        index = platform::SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(name.c_str()));
        // A family the box was not given (installed after it was made) is offered all the same.
        if (index == CB_ERR)
            index = platform::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    // The box is touched only when its choice differs. Setting the choice by message sends no
    // CBN_SELCHANGE, so this does not come back through OnRTCFontSelChange and reformat the
    // selection.
    if (platform::SendMessage(combo, CB_GETCURSEL, 0, 0) != index)
        platform::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CKXJGenCtrl::DropRTCEvents() {
    // The order is to stop the events, then cut the sink off from the field, then drop the
    // references. The cookie is valid only for the source it came from, so it is used before that
    // is reset. Calling this with nothing connected is harmless.
    if (m_spRTCEvents) m_spRTCEvents->Unadvise(m_rtcEventCookie);
    if (m_pRTCSink) m_pRTCSink->Disconnect();
    m_pRTCSink = nullptr;
    m_spRTCSink.Reset();
    m_spRTCEvents.Reset();
    m_rtcEventCookie = 0;
}

void CKXJGenCtrl::ReleaseRTCControl(bool destroyWindow) {
    // Hides both rows first, because hiding row 0 hides row 1 too, and needs the bars still alive.
    // Without a host window this call returns at once, which suits a failed creation.
    ShowRTCToolbar(0, RTC_NONE, false);
    // Events go before the interfaces, so that the browser cannot call into a field that is half
    // taken down.
    DropRTCEvents();
    m_spRTCDocument.Reset();
    m_spRTCDocWindow.Reset();
    m_spRTCCommandTarget.Reset();
    m_spRTCBrowser.Reset();
    for (auto& toolbar : m_rtcToolbars) {
        if (toolbar && toolbar->Window()) platform::DestroyWindow(toolbar->Window());
        toolbar.reset();
    }
    m_rtcRow0 = m_rtcRow1 = RTC_NONE;
    // With `destroyWindow` false the host window is left alone and only its handle is forgotten.
    // The bars are destroyed either way.
    if (destroyWindow && m_hWndRTCHost) platform::DestroyWindow(m_hWndRTCHost);
    // m_hWndChild is cleared only if it was the browser's host; a child of another kind stays as
    // it is.
    if (m_hWndChild == m_hWndRTCHost) m_hWndChild = nullptr;
    m_hWndRTCHost = nullptr;
    Tooltips().reset();
    m_rtcFindBookmark.clear();
}

void CKXJGenCtrl::CreateRTCToolbars() {
    if (!m_hWndRTCHost) return;
    // Besides hiding the bars, this sets both rows to RTC_NONE. If a row still named an old bar,
    // ShowRTCToolbar would think the new one was already visible and never show it.
    ShowRTCToolbar(0, RTC_NONE, false);
    for (auto& toolbar : m_rtcToolbars) {
        if (toolbar && toolbar->Window()) platform::DestroyWindow(toolbar->Window());
        toolbar.reset();
    }
    // Each bar is made a row high, and goes where its lines put it once it holds its buttons.
    const RECT row0{m_rcText.left, m_rcText.bottom - kRowHeight, m_rcText.right, m_rcText.bottom};
    // Row 1 sits directly on top of row 0. With a text area that ends at 300, row 0 is 273 to 300
    // and row 1 is 246 to 273 until PlaceRTCControl corrects them for bars of several lines.
    const RECT row1{row0.left, row0.top - kRowHeight, row0.right, row0.top};
    std::vector<COLORREF> palette(kPalette.begin(), kPalette.end());

    auto& main = m_rtcToolbars[0];
    main = std::make_unique<CKXAxRTCToolbar>(m_bRightToLeft);
    // The additions below follow the command numbers up from 32769. The groups are 1 + 2 + 2 + 3 +
    // 1 + 3 + 4 + 3 = 19 places, ending at 32787.
    main->Create(this, row0, kMainBarId, kFindReplaceCommand, m_hFont, m_hBoldFont);
    main->SetImageListWithColorMask(m_bRightToLeft ? 231 : 163, 19, m_bRightToLeft ? 232 : 168, 167, palette);
    main->AddButtons(1, BTNS_DROPDOWN);  // find and replace
    if (m_bRtcLaunchPad) {
        main->AddSeparator();
        main->AddButtons(2, 0);  // import, export
    } else {
        // Import and export are left out, but their two places are still passed over, so the
        // buttons after them stay in step. The same holds for a missing link or picture button.
        main->SkipImages(2);
    }
    if (m_bRtcEmbedLink || m_bRtcEmbedImage) main->AddSeparator();
    for (const bool shown : {m_bRtcEmbedLink, m_bRtcEmbedImage}) {  // link, picture
        if (shown) {
            main->AddButtons(1, 0);
        } else {
            main->SkipImages(1);
        }
    }
    main->AddSeparator();
    main->AddButtons(3, 0);  // cut, copy, paste
    main->AddSeparator();
    // The combo boxes are made as children of the bar, so the bar's window has to exist by now.
    // The braces fix the order: font name first, then size.
    for (HWND combo :
         {CreateFontNameCombo(main->Window(), m_hFont), CreateFontSizeCombo(main->Window(), m_hFont)})
        if (combo) main->AddControl(combo);
    main->AddButtons(1, BTNS_DROPDOWN);  // font colour
    main->AddSeparator();
    main->AddButtons(3, 0);  // bold, italic, underline
    main->AddSeparator();
    main->AddButtons(4, 0);  // lists, indent, outdent
    main->AddSeparator();
    main->AddButtons(3, 0);  // alignment

    auto& colours = m_rtcToolbars[1];
    colours = std::make_unique<CKXAxRTCToolbar>(m_bRightToLeft);
    colours->Create(this, row1, kPaletteBarId, kFirstColorCommand, m_hFont, m_hBoldFont);
    colours->SetImageListWithColorMask(0, 0, 170, 169, palette);
    colours->AddButtons(static_cast<int>(kPalette.size()), 0);

    // This bar and the next start with the same command, kSwitchFindReplaceCommand, whose single
    // button exchanges one bar for the other. Their edit boxes are separate windows, so typed text
    // does not move across.
    auto& find = m_rtcToolbars[2];
    find = std::make_unique<CKXAxRTCToolbar>(m_bRightToLeft);
    find->Create(this, row1, kFindBarId, kSwitchFindReplaceCommand, m_hFont, m_hBoldFont);
    find->LoadImageList(164, 1);
    find->AddButtons(1, 0);
    find->AddLabel(UIText(u"RTCFindTxt"));
    find->AddEdit(20, kFindEditId);
    find->AddOwnerDrawButton(UIText(u"RTCFindGo"), kFindGoId);

    auto& replace = m_rtcToolbars[3];
    replace = std::make_unique<CKXAxRTCToolbar>(m_bRightToLeft);
    replace->Create(this, row1, kReplaceBarId, kSwitchFindReplaceCommand, m_hFont, m_hBoldFont);
    replace->LoadImageList(165, 1);
    replace->AddButtons(1, 0);
    replace->AddLabel(UIText(u"RTCReplaceTxt"));
    replace->AddEdit(15, kFindEditId);
    replace->AddLabel(UIText(u"RTCReplaceWith"));
    replace->AddEdit(15, kReplaceEditId);
    replace->AddOwnerDrawButton(UIText(u"RTCReplaceGo"), kFindGoId);
    replace->AddCheckBox(UIText(u"RTCReplaceAll"), kReplaceAllId);

    // The bars' heights depend on the buttons they hold, so they are placed only after all of them
    // are filled.
    PlaceRTCControl();
    // A rebuild while the user is in the field has to bring the main bar back, because no new
    // focus message will come to show it.
    if ((HasFocusWithin() || m_bRtcAlwaysShowToolbars) && !m_bReadOnly) ShowRTCToolbar(0, RTC_MAIN, true);
}

int CKXJGenCtrl::RTCBarHeight(int toolbar) const {
    const CKXAxRTCToolbar* bar = GetRTCToolbar(toolbar);
    // A bar wraps into as many lines as the width of the text area demands: two lines make 54. A
    // bar that does not exist counts as one line.
    return kRowHeight * (bar ? bar->LinesFor(m_rcText.right - m_rcText.left) : 1);
}

RECT CKXJGenCtrl::RTCToolbarRect(int toolbar) const {
    const int mainTop = m_rcText.bottom - RTCBarHeight(RTC_MAIN);
    if (toolbar == RTC_MAIN) return RECT{m_rcText.left, mainTop, m_rcText.right, m_rcText.bottom};
    return RECT{m_rcText.left, mainTop - RTCBarHeight(toolbar), m_rcText.right, mainTop};
}

// Run after the text area or the bars change. Hidden bars are placed as well, so ShowRTCToolbar
// only has to show them.
void CKXJGenCtrl::PlaceRTCControl() {
    for (int toolbar = RTC_MAIN; toolbar <= RTC_REPLACE; ++toolbar) {
        const CKXAxRTCToolbar* bar = GetRTCToolbar(toolbar);
        if (!bar || !bar->Window()) continue;
        const RECT rect = RTCToolbarRect(toolbar);
        platform::SetWindowPos(bar->Window(), nullptr, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, SWP_NOACTIVATE | SWP_NOZORDER);
    }
    LayoutRTC();
}

// Keeps three rules: row 0 holds the main bar or nothing, row 1 holds one of the other bars or
// nothing, and row 1 is never occupied while row 0 is empty. Pass `relayout` as false when the
// caller lays out later or is taking the control down.
void CKXJGenCtrl::ShowRTCToolbar(int row, int toolbar, bool relayout) {
    if (!m_hWndRTCHost) return;
    const bool allowed =
        row == 0 ? (toolbar == RTC_NONE || toolbar == RTC_MAIN)
                 : row == 1 && (toolbar == RTC_NONE || (toolbar >= RTC_PALETTE && toolbar <= RTC_REPLACE));
    if (!allowed) {
        KX_ASSERT_FAILED();
        return;
    }
    int& current = row == 0 ? m_rtcRow0 : m_rtcRow1;
    if (current == toolbar) return;
    // The two nested calls carry out the last rule. Filling row 1 first brings up the main bar,
    // and emptying row 0 first empties row 1. Neither can recurse further, since each asks for a
    // case that the other line does not match.
    if (row == 1 && toolbar != RTC_NONE) ShowRTCToolbar(0, RTC_MAIN, false);
    if (row == 0 && toolbar == RTC_NONE) ShowRTCToolbar(1, RTC_NONE, false);
    if (CKXAxRTCToolbar* previous = GetRTCToolbar(current); previous && previous->Window())
        platform::ShowWindow(previous->Window(), SW_HIDE);
    current = toolbar;
    if (CKXAxRTCToolbar* shown = GetRTCToolbar(toolbar); shown && shown->Window())
        platform::ShowWindow(shown->Window(), SW_SHOWNA);
    if (relayout) LayoutRTC();
}

void CKXJGenCtrl::LayoutRTC() {
    // Row 1 shows a bar only while row 0 shows the main bar.
    const int bars = (m_rtcRow0 != RTC_NONE ? RTCBarHeight(RTC_MAIN) : 0) +
                     (m_rtcRow1 != RTC_NONE ? RTCBarHeight(m_rtcRow1) : 0);
    // The editor gets the height the bars leave. The floor of 0 matters for a low field: 40 high
    // with two bars of 27 would otherwise ask for a height of -14.
    platform::MoveWindow(m_hWndRTCHost, m_rcText.left, m_rcText.top, m_rcText.right - m_rcText.left,
                         std::max(0L, static_cast<long>(m_rcText.bottom - m_rcText.top - bars)), true);
    const HWND focus = platform::GetFocus();
    // Hiding a bar can leave the focus in an edit box that is no longer visible, where keys would
    // be lost. It goes back to the document.
    if (focus && platform::IsChild(m_hWnd, focus) && !platform::IsWindowVisible(focus)) FocusRTCDocument();
}

void CKXJGenCtrl::OnRTCToolbarDropDown(int command) {
    if (!m_spRTCBrowser) {
        KX_ASSERT_FAILED_MSG(u"Web Browser Control was not created!");
        return;
    }
    // Works as a toggle: if either the find or the replace bar is up, it closes; otherwise the
    // find bar opens, taking the place of the palette if that was there. A plain click on the
    // button gets here too, by way of OnRTCCommand.
    if (command == kFindReplaceCommand) {
        ShowRTCToolbar(1, m_rtcRow1 == RTC_FIND || m_rtcRow1 == RTC_REPLACE ? RTC_NONE : RTC_FIND, true);
    } else if (command == kFontColorCommand) {
        ShowRTCToolbar(1, m_rtcRow1 == RTC_PALETTE ? RTC_NONE : RTC_PALETTE, true);
    }
}

// The single way to the browser's own command set. Before the browser exists it returns
// E_UNEXPECTED, and since results of the commands are not asked for, the output argument is null.
HRESULT CKXJGenCtrl::ExecRTC(DWORD command, DWORD options, VARIANT* in) {
    if (!m_spRTCCommandTarget) return E_UNEXPECTED;
    return m_spRTCCommandTarget->Exec(&CGID_MSHTML, command, options, in, nullptr);
}

bool CKXJGenCtrl::OnRTCCommand(int command) {
    // The return value says whether the number belongs to the main bar, not whether the command
    // worked. A command that arrives without a document is therefore traced and still reported as
    // taken.
    if (command < kFindReplaceCommand || command > kLastMainCommand) return false;
    if (!m_spRTCBrowser || !m_spRTCDocument || !m_spRTCCommandTarget) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"The Web Browser Control does not exist. OnRTCCommand should not be invoked!");
        return true;
    }
    // The plain commands are looked up first; the switch below is left with those that need an
    // argument, a dialog or another bar.
    for (const auto& [id, executed] : kExecutedCommands) {
        if (id == command) {
            ExecRTC(executed, 0, nullptr);
            return true;
        }
    }
    switch (command) {
        case kFindReplaceCommand:
            OnRTCToolbarDropDown(command);
            break;
        case 32770:
            ImportRTCFile();
            break;
        case 32771:
            ExportRTCToTempFile();
            break;
        case 32772: {
            const ComPtr<IHTMLDocumentEditing> editing = m_spRTCDocument.As<IHTMLDocumentEditing>();
            ComPtr<IHTMLSelectionObject> selection;
            if (!editing || FAILED(editing->get_selection(selection.Receive())) || !selection) {
                KX_ASSERT_FAILED();
                break;
            }
            BSTR type;
            if (FAILED(selection->get_type(&type))) {
                KX_ASSERT_FAILED();
                break;
            }
            // With only a caret and no selection, the word around it is selected so that the link
            // has something to attach to. If there is no such word, the caret stays as it is. An
            // existing selection is used unchanged.
            if (type.Text() == u"None") {
                ComPtr<IDispatch> created;
                const ComPtr<IHTMLTxtRange> range = SUCCEEDED(selection->createRange(created.Receive()))
                                                        ? created.As<IHTMLTxtRange>()
                                                        : ComPtr<IHTMLTxtRange>();
                if (!range) {
                    KX_ASSERT_FAILED();
                    break;
                }
                VARIANT_BOOL expanded = VARIANT_FALSE;
                if (SUCCEEDED(range->expand(BSTR(u"word"), &expanded)) && expanded == VARIANT_TRUE)
                    range->select();
            }
            VARIANT marker{BSTR(kLinkMarker)};
            // A fixed marker goes in as the argument, and the browser is told not to prompt. The
            // event fires only if the insertion succeeded; its value is 1 for a link and 0 for a
            // picture, so the owner can tell which marker to look for.
            if (SUCCEEDED(ExecRTC(2123, kDontPrompt, &marker)))
                FireControlEvent(EVENT_ONEMBED_OBJECT, VARIANT(int32_t{1}));
            break;
        }
        case 32773: {
            VARIANT marker{BSTR(kPictureMarker)};
            if (SUCCEEDED(ExecRTC(2168, kDontPrompt, &marker)))
                FireControlEvent(EVENT_ONEMBED_OBJECT, VARIANT(int32_t{0}));
            break;
        }
        case kFontColorCommand: {
            // A click on the button itself applies the last chosen colour again. Its arrow opens
            // the palette through OnRTCToolbarDropDown.
            VARIANT color(static_cast<int32_t>(m_rtcColor));
            ExecRTC(55, 0, &color);
            break;
        }
        default:
            break;
    }
    return true;
}

void CKXJGenCtrl::OnRTCSelectColor(int index) {
    if (!m_spRTCBrowser || !m_spRTCCommandTarget) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL, u"The Web Browser Control does not exist.");
        return;
    }
    if (index < 0 || index >= static_cast<int>(kPalette.size())) return;
    // The choice is remembered for later clicks on the font colour button. Command 32791, for
    // example, arrives here as index 3, which is 0xFF9933.
    m_rtcColor = kPalette[static_cast<size_t>(index)];
    VARIANT color(static_cast<int32_t>(m_rtcColor));
    ExecRTC(55, 0, &color);
    // The button takes on the picture of the chosen colour. The 19 is the number given with the
    // palette when the main bar's image list was set, so index 3 shows picture 22.
    if (CKXAxRTCToolbar* main = GetRTCToolbar(RTC_MAIN)) main->SetButtonImage(kFontColorCommand, index + 19);
    ShowRTCToolbar(1, RTC_NONE, true);
}

void CKXJGenCtrl::OnRTCSwitchFindReplace() {
    // The search position is not reset, so a search begun in one bar goes on from the same place
    // in the other.
    if (m_rtcRow1 == RTC_FIND) {
        ShowRTCToolbar(1, RTC_REPLACE, true);
    } else if (m_rtcRow1 == RTC_REPLACE) {
        ShowRTCToolbar(1, RTC_FIND, true);
    } else {
        KX_ASSERT_FAILED();
    }
}

void CKXJGenCtrl::OnRTCFontSelChange(HWND combo, int id) {
    const LRESULT selection = platform::SendMessage(combo, CB_GETCURSEL, 0, 0);
    if (selection < 0) return;
    if (id == static_cast<int>(kFontNameComboId)) {
        const LRESULT length =
            platform::SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0);
        // One character more than the reported length, for the terminating null the box writes. A
        // failed length query gives -1 and is raised to 0. The resize afterwards cuts the string
        // at the null, since the reported length may be larger than the text.
        std::u16string name(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
        platform::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection),
                              reinterpret_cast<LPARAM>(name.data()));
        name.resize(std::char_traits<char16_t>::length(name.c_str()));
        VARIANT font{BSTR(name)};
        ExecRTC(18, 0, &font);
    } else if (id == static_cast<int>(kFontSizeComboId)) {
        if (selection > 6) {
            KX_ASSERT_FAILED_MSG(u"Index out of range.");
            return;
        }
        // The box counts from 0 and HTML font sizes from 1, so the seven entries 0 to 6 become
        // sizes 1 to 7.
        VARIANT size(static_cast<int32_t>(selection + 1));
        ExecRTC(19, 0, &size);
    } else {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"OnRTCFontSelChange received a message from an unexpected control!");
    }
}

int CKXJGenCtrl::RTCMessageBox(std::u16string_view text, UINT type) {
    // The box takes the focus away from the field and gives it back. With events off for that
    // time, OnRTCFocusMessage neither fires focus and blur nor moves the bars.
    EventsOff off;
    if (m_bRightToLeft) type |= MB_RTLREADING;
    return platform::MessageBox(m_hWnd, text, kCaption, type);
}

void CKXJGenCtrl::FindReplaceRTC() {
    const bool replacing = m_rtcRow1 == RTC_REPLACE;
    if ((m_rtcRow1 != RTC_FIND && !replacing) || !m_spRTCDocument || !m_spRTCDocWindow) {
        KX_ASSERT_FAILED();
        return;
    }
    ComPtr<IHTMLElement> body;
    if (FAILED(m_spRTCDocument->get_body(body.Receive())) || !body) {
        KX_ASSERT_FAILED_MSG(u"Unable to invoke IHTMLDocument2::get_body!");
        return;
    }
    const ComPtr<IHTMLDocumentEditing> editing = m_spRTCDocument.As<IHTMLDocumentEditing>();
    ComPtr<IHTMLTxtRange> range;
    if (!editing || FAILED(editing->createTextRange(range.Receive())) || !range) {
        KX_ASSERT_FAILED_MSG(u"Unable to create text range!");
        return;
    }
    // The new range covers the whole document. The bookmark narrows it to what lies behind the
    // last match, which is how repeated clicks step through the text; an empty bookmark means
    // start at the top.
    if (!m_rtcFindBookmark.empty()) {
        VARIANT_BOOL moved = VARIANT_FALSE;
        range->moveToBookmark(BSTR(m_rtcFindBookmark), &moved);
    }
    const HWND bar = GetRTCToolbar(m_rtcRow1)->Window();
    const std::u16string wanted =
        platform::GetWindowText(platform::GetDlgItem(bar, static_cast<int>(kFindEditId)));
    // Nothing to look for. Returning here also keeps the division by the length of the search text
    // below from dividing by zero.
    if (wanted.empty()) return;
    const std::u16string replacement =
        replacing ? platform::GetWindowText(platform::GetDlgItem(bar, static_cast<int>(kReplaceEditId)))
                  : u"";
    const bool all =
        replacing && platform::SendMessage(platform::GetDlgItem(bar, static_cast<int>(kReplaceAllId)),
                                           BM_GETCHECK, 0, 0) == BST_CHECKED;
    // One pass: each search starts after the last replacement, in text the replacements did not make, so a
    // pass replaces at most as many matches as the text still to search held when it began; whatever else a
    // document answers ends the pass there.
    BSTR left;
    // With "aaaa" left and "aa" wanted, this is 4 / 2 = 2, and the loop runs at most three times:
    // two matches and the search that finds no more. If the text cannot be read, a single search
    // is made.
    const size_t most = SUCCEEDED(range->get_text(&left)) ? left.Length() / wanted.size() : 0;
    int replaced = 0;
    for (size_t pass = 0; pass <= most; ++pass) {
        VARIANT_BOOL found = VARIANT_FALSE;
        range->findText(BSTR(wanted), 0, 0, &found);
        if (found != VARIANT_TRUE) break;
        range->select();
        if (replacing) {
            // What the user typed into the bar is text: markup in it is shown as typed, and the match's
            // elements stay around it.
            range->put_text(BSTR(replacement));
            ++replaced;
            // A range's edit changes the document behind the browser's back: the user sees it at once.
            platform::InvalidateRect(RTCServerWindow(), nullptr, true);
        }
        // Collapsing to the end moves past the match or its replacement, and the end is then
        // stretched to the end of the text. Replacing "a" with "aa" thus never meets its own
        // output. The bookmark keeps this remainder for the next click.
        range->collapse(VARIANT_FALSE);
        range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
        BSTR bookmark;
        range->getBookmark(&bookmark);
        m_rtcFindBookmark = bookmark.Text();
        // Without the replace-all box one match is handled per click, so this returns with the
        // bookmark in place. Replacing all continues with the same range.
        if (!all) {
            if (replacing) m_bDirty = true;
            return;
        }
    }
    // Reached when nothing more was found: the next search begins at the top. The user is told the
    // number of replacements, or that the end was reached, and is then put back into the document.
    m_rtcFindBookmark.clear();
    const std::u16string text = all ? Substitute(UIText(u"RTCReplaceCount"), u"%1", platform::ToU16(replaced))
                                    : UIText(u"RTCFindEOF");
    RTCMessageBox(text, MB_ICONINFORMATION);
    FocusRTCDocument();
}

std::u16string CKXJGenCtrl::RTCExportFolder() {
    ExportFolder& folder = TheExportFolder();
    std::lock_guard lock(folder.mutex);
    if (folder.path.empty()) {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "karvel-rtc-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so the string has to be writable, and it
        // makes the folder accessible to the user alone. On failure the path stays empty, which
        // the export reports as an error.
        if (::mkdtemp(pattern.data())) folder.path = pattern;
    }
    return platform::FromUtf8(folder.path.string());
}

void CKXJGenCtrl::RemoveRTCExportFolder() { TheExportFolder().Remove(); }

bool CKXJGenCtrl::ExportRTCToTempFile() {
    const ComPtr<IPersistStreamInit> persist = m_spRTCDocument.As<IPersistStreamInit>();
    if (!persist) {
        KX_ASSERT_FAILED();
        return false;
    }
    const std::u16string folder = RTCExportFolder();
    const std::u16string file = folder + u"/template.htm";
    // Set before saving, because the document is written in this character set.
    if (FAILED(m_spRTCDocument->put_charset(BSTR(u"utf-8")))) {
        KX_ASSERT_FAILED_MSG(u"IHTMLDocument2::put_charset failed! Possibly, the document is read only!");
        return false;
    }
    ComPtr<IStream> stream;
    if (FAILED(platform::CreateStreamOnHGlobal(nullptr, true, stream.Receive()))) {
        KX_ASSERT_FAILED_MSG(u"CreateStreamOnHGlobal failed!");
        return false;
    }
    if (FAILED(persist->Save(stream.Get(), true))) {
        KX_ASSERT_FAILED_MSG(u"IPersistStreamInit::Save failed");
        return false;
    }
    STATSTG stat;
    if (FAILED(stream->Stat(&stat, 0))) {
        KX_ASSERT_FAILED_MSG(u"IPersistStreamInit::Stat failed");
        return false;
    }
    std::string bytes(stat.cbSize, '\0');
    // Saving leaves the stream's position at the end, so it has to go back to the start before
    // anything can be read.
    stream->Seek(0, 0, nullptr);
    stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    // The first three bytes of the saved stream are left out of the file. The minimum keeps a
    // shorter stream from making substr throw; it then gives an empty file.
    const std::string_view content = std::string_view(bytes).substr(std::min<size_t>(3, bytes.size()));

    // A missing folder is turned into an ordinary error code, so it ends in the same message as a
    // failed write. Otherwise the file name would be just "/template.htm".
    int error = folder.empty() ? ENOENT : 0;
    if (!error) {
        // Each export overwrites the one before it, since the name is the same. The file is
        // readable by the user only, and a symbolic link in its place makes the open fail.
        const int fd = ::open(platform::ToUtf8(file).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
        } else {
            size_t written = 0;
            while (written < content.size()) {
                // A write may take only part of the data, so the loop goes on from where the last
                // one stopped.
                const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
                if (n < 0) {
                    error = errno;
                    break;
                }
                written += static_cast<size_t>(n);
            }
            // Closing can report a write error that came late. An earlier error is kept, being the
            // one that explains the failure.
            if (::close(fd) != 0 && !error) error = errno;
        }
    }
    if (error) {
        const std::u16string system = platform::FromUtf8(std::strerror(error));
        std::u16string text = UIText(u"RTCFileWriteError");
        // The built-in text marks both places with "%s" and relies on them being filled in order;
        // the configured text uses "%1" for the file and "%2" for the system's reason.
        text = text.empty()
                   ? Substitute(Substitute(u"Unable to write file %s.  %s", u"%s", file), u"%s", system)
                   : Substitute(Substitute(std::move(text), u"%1", file), u"%2", system);
        RTCMessageBox(text, MB_ICONINFORMATION);
        KX_TRACE(TRACE_WARNING, TRACE_AREA_GENCTL, u"%s", text);
        return false;
    }
    const std::u16string arguments[] = {file};
    platform::CurrentProcessLauncher().Launch(u"xdg-open", arguments);
    return true;
}

bool CKXJGenCtrl::ImportRTCFile() {
    std::u16string filter = UIText(u"RTCFileFilter");
    if (filter.empty()) filter = u"Text (*.txt)|*.txt|Html Files (*.htm;*.html)|*.htm;*.html";
    // The dialog expects labels and patterns in turn, each ended by a null, with an empty string
    // at the end of the list. The property uses bars instead, so "Text (*.txt)|*.txt" becomes two
    // strings, and the added nulls close the list.
    std::replace(filter.begin(), filter.end(), u'|', u'\0');
    filter.append(2, u'\0');
    platform::OPENFILENAME ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter;
    ofn.nMaxFile = 260;
    ofn.Flags = OFN_FILEMUSTEXIST;
    if (!platform::GetOpenFileName(&ofn)) return false;
    const ComPtr<IPersistFile> persist = m_spRTCDocument.As<IPersistFile>();
    if (!persist) {
        KX_ASSERT_FAILED_MSG(u"Unable to query the IPersistFile interface!");
        return false;
    }
    // Loads straight into the document being edited, so its present content is replaced. False is
    // returned for a cancelled dialog as well as for a failed load.
    if (FAILED(persist->Load(BSTR(ofn.lpstrFile), 0))) {
        KX_ASSERT_FAILED();
        return false;
    }
    // The file replaced the document behind the browser's back: the user sees it at once.
    platform::InvalidateRect(RTCServerWindow(), nullptr, true);
    return true;
}

bool CKXJGenCtrl::LoadRTCTooltips() {
    // The table is filled once and then shared. It is built aside and moved in when complete.
    if (Tooltips()) return true;
    auto table = std::make_unique<std::map<int, std::u16string>>();
    for (const auto& [id, property] : kTooltipProperties)
        (*table)[id] = UIText(property);
    Tooltips() = std::move(table);
    return true;
}

std::u16string CKXJGenCtrl::GetRTCTooltip(int command) {
    if (!LoadRTCTooltips()) {
        KX_ASSERT_FAILED_MSG(u"Unable to load tooltips.");
        return u"";
    }
    const auto found = Tooltips()->find(command);
    return found == Tooltips()->end() ? u"" : found->second;
}

bool CKXJGenCtrl::HandleRTCCommand(WORD id, WORD code, HWND from) {
    // Only a rich-text field answers the main bar's numbers. For other kinds they match nothing
    // below and end in false, which leaves them to the caller.
    if (id >= kFindReplaceCommand && id <= kLastMainCommand && m_controlType == CTRL_RICHTEXT)
        return OnRTCCommand(id);
    if (id >= kFirstColorCommand && id <= kLastColorCommand) {
        OnRTCSelectColor(id - kFirstColorCommand);
        return true;
    }
    if (id == kSwitchFindReplaceCommand) {
        OnRTCSwitchFindReplace();
        return true;
    }
    if ((id == kFontNameComboId || id == kFontSizeComboId) && code == CBN_SELCHANGE) {
        OnRTCFontSelChange(from, id);
        return true;
    }
    // Closing the list, with or without a new choice, sends the user back to the text, so that
    // typing goes on there and not in the box.
    if ((id == kFontNameComboId || id == kFontSizeComboId) && code == CBN_CLOSEUP) {
        FocusRTCDocument();
        return true;
    }
    if (id == kFindGoId && code == BN_CLICKED) {
        FindReplaceRTC();
        return true;
    }
    return false;
}

LRESULT CKXJGenCtrl::OnRTCNotify(NMHDR& header, bool& handled) {
    handled = false;
    const UINT_PTR id = header.idFrom;
    if (header.code == NM_CUSTOMDRAW &&
        (id == kMainBarId || id == kPaletteBarId || id == kFindBarId || id == kReplaceBarId)) {
        handled = true;
        // The result steers the further drawing of the bar, so it has to go back as the answer to
        // the notification.
        return OnToolbarCustomDraw(reinterpret_cast<NMTBCUSTOMDRAW&>(header));
    }
    if (id == kMainBarId && header.code == TBN_DROPDOWN) {
        OnRTCToolbarDropDown(reinterpret_cast<const NMTOOLBAR&>(header).iItem);
        handled = true;
    } else if (header.code == TTN_GETDISPINFOW) {
        OnToolTipText(reinterpret_cast<NMTTDISPINFOW&>(header));
        handled = true;
    }
    return 0;
}

// The bars in the field's colours: their face, and the button under the mouse highlighted.
LRESULT CKXJGenCtrl::OnToolbarCustomDraw(NMTBCUSTOMDRAW& draw) {
    constexpr COLORREF kBarColor = 0xF3CFBE;
    constexpr COLORREF kHotColor = 0xD9AE99;
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            if (draw.nmcd.hdc) FillSolidRect(draw.nmcd.hdc, draw.nmcd.rc, kBarColor);
            // Asks for a further call per button. Without this answer the item stage below would
            // not be reached and the highlight colour never set.
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            draw.clrHighlightHotTrack = kHotColor;
            return TBCDRF_HILITEHOTTRACK;
        default:
            return CDRF_DODEFAULT;
    }
}

// The bar keeps no text of its own: the answer is copied into the request.
void CKXJGenCtrl::OnToolTipText(NMTTDISPINFOW& request) {
    const std::u16string tip = GetRTCTooltip(static_cast<int>(request.hdr.idFrom));
    // A longer tip is cut to fit, with one place kept for the terminating null.
    const size_t length = std::min(tip.size(), std::size(request.szText) - 1);
    std::copy_n(tip.begin(), length, request.szText);
    request.szText[length] = u'\0';
    request.lpszText = request.szText;
}

bool CKXJGenCtrl::OnRTCFocusMessage(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
    // For a gained focus this is the window that lost it, and for a lost focus the one that gets
    // it. Null, as when another program is involved, counts as outside the field.
    const auto other = reinterpret_cast<HWND>(wParam);
    const bool outside = !other || (other != m_hWnd && !platform::IsChild(m_hWnd, other));
    if (outside) {
        // The document shows its selection while the focus is anywhere in the field.
        platform::InvalidateRect(RTCServerWindow(), nullptr, true);
    }
    // Focus moves of the control's own (a message box, a rebuild) neither fire events nor change the bars.
    if (!outside || !EventsEnabled()) return false;
    if (message == WM_SETFOCUS) {
        FireFocus();
        if (!m_bReadOnly) ShowRTCToolbar(0, RTC_MAIN, true);
    } else if (message == WM_KILLFOCUS) {
        // The value is recorded before the loss of focus, and both before the blur event, whose
        // handler may change the field.
        if (AutomationSetUp()) {
            RecordValue();
            Record(REQID_CLEARFOCUS);
        }
        FireBlur();
        if (!m_bRtcAlwaysShowToolbars) ShowRTCToolbar(0, RTC_NONE, true);
    }
    // False in every case: the message is only observed here, and its normal handling continues.
    return false;
}

// Goes through the text once, so what it has written is not read again: "&amp;lt;" becomes "&lt;"
// and not "<". Tags vanish apart from the line breaks for <br> and <p>; "a<br>b&amp;c" gives "a",
// a line break and "b&c".
std::u16string CKXJGenCtrl::HTMLToText(std::u16string_view html) {
    auto startsWithTag = [](std::u16string_view tag, std::u16string_view name) {
        if (tag.size() <= name.size()) return false;
        for (size_t i = 0; i < name.size(); ++i) {
            if (platform::ToLower(tag[i]) != name[i]) return false;
        }
        // The name has to end here, so that "<pre>" is not taken for "<p". The size test above
        // guarantees that this character exists.
        const char16_t next = tag[name.size()];
        return next == u'>' || next == u' ' || next == u'\t' || next == u'\r' || next == u'\n';
    };
    auto isLetter = [](char16_t ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'); };
    static const std::array<std::pair<std::u16string_view, std::u16string_view>, 9> kEntities = {{
        {u"&nbsp;", u" "},
        {u"&ensp;", u" "},
        {u"&emsp;", u" "},
        {u"&lt;", u"<"},
        {u"&gt;", u">"},
        {u"&amp;", u"&"},
        {u"&quot;", u"\""},
        {u"&emdash;", u"-"},
        {u"&endash;", u"-"},
    }};
    std::u16string text;
    size_t i = 0;
    while (i < html.size()) {
        const char16_t ch = html[i];
        const char16_t next = i + 1 < html.size() ? html[i + 1] : u'\0';
        // A "<" counts as a tag only before a letter, "/" or "!", so "a < b" and "1<2" pass
        // through as they are.
        if (ch == u'<' && (isLetter(next) || next == u'/' || next == u'!')) {
            const size_t end = html.find(u'>', i);
            if (end == std::u16string_view::npos) break;
            const std::u16string_view tag = html.substr(i, end - i + 1);
            if (startsWithTag(tag, u"<br")) text += u"\r\n";
            if (startsWithTag(tag, u"<p")) text += u"\r\n\r\n";
            i = end + 1;
        } else if (ch == u'&' && isLetter(next)) {
            size_t end = i + 1;
            while (end < html.size() && html[end] != u';' && html[end] != u' ' && html[end] != u'\t' &&
                   html[end] != u'\r' && html[end] != u'\n')
                ++end;
            if (end == html.size()) break;
            const std::u16string_view entity = html.substr(i, end - i + 1);
            const auto known = std::find_if(kEntities.begin(), kEntities.end(),
                                            [&](const auto& e) { return e.first == entity; });
            // An entity that is not in the table is copied as written, along with the character
            // that ended it: "&copy;" stays "&copy;".
            text += known != kEntities.end() ? known->second : entity;
            i = end + 1;
        } else {
            text += ch;
            ++i;
        }
    }
    return text;
}

void CKXJGenCtrl::ConvertHTMLToText() {
    const std::u16string text = HTMLToText(GetValueText());
    SetValueText(text);
    m_bDirty = true;
}

void CKXJGenCtrl::OnStripButtonReleased() {
    // Remembered before the box opens, since messages handled meanwhile may replace or destroy the
    // child. The focus goes back to it whatever the answer, if the window still exists.
    const HWND child = m_hWndChild;
    const int answer = RTCMessageBox(UIText(u"RTCStripHtmlConfirm"), MB_ICONQUESTION | MB_OKCANCEL);
    if (child && platform::IsWindow(child)) platform::SetFocus(child);
    if (answer == IDOK) ConvertHTMLToText();
}

namespace {

ComPtr<IHTMLElement> BodyOf(IWebBrowser2* browser, IHTMLDocument2* ready) {
    // Prefers the document the field already holds and otherwise asks the browser, so a value can
    // be written or read before the ready event. The result is null when there is no document or
    // no body yet.
    ComPtr<IHTMLDocument2> document(ready);
    if (!document && browser) {
        ComPtr<IDispatch> dispatch;
        browser->get_Document(dispatch.Receive());
        document = dispatch.As<IHTMLDocument2>();
    }
    ComPtr<IHTMLElement> body;
    if (document) document->get_body(body.Receive());
    return body;
}

}  // namespace

void CKXJGenCtrl::WriteRTCValue() {
    // A new value is another text: the next search starts at its top.
    m_rtcFindBookmark.clear();
    // Without a body nothing is written and the value simply stays in m_value.
    if (const ComPtr<IHTMLElement> body = BodyOf(m_spRTCBrowser.Get(), m_spRTCDocument.Get()))
        body->put_innerHTML(BSTR(m_value));
    platform::InvalidateRect(RTCServerWindow(), nullptr, true);
}

void CKXJGenCtrl::ReadRTCValue() {
    BSTR html;
    // m_value changes only when the body could be read; otherwise it keeps the last known text.
    if (const ComPtr<IHTMLElement> body = BodyOf(m_spRTCBrowser.Get(), m_spRTCDocument.Get());
        body && SUCCEEDED(body->get_innerHTML(&html)))
        m_value = html.Text();
}

HWND CKXJGenCtrl::RTCServerWindow() const {
    // Looked up anew at each call, so no handle can go stale when the browser replaces its
    // windows. If a level is missing, the answer is null.
    const HWND embedding = m_hWndRTCHost ? ChildOfClass(m_hWndRTCHost, u"Shell Embedding") : nullptr;
    const HWND view = embedding ? ChildOfClass(embedding, u"Shell DocObject View") : nullptr;
    return view ? ChildOfClass(view, u"Internet Explorer_Server") : nullptr;
}

bool CKXJGenCtrl::FocusRTCDocument() {
    if (!m_spRTCDocWindow) return false;
    // Two kinds of focus are needed: the document's own, and the system's keyboard focus on the
    // window that receives the keys. False means that the document is not ready.
    m_spRTCDocWindow->focus();
    if (const HWND server = RTCServerWindow()) platform::SetFocus(server);
    return true;
}

namespace {

// The windows that Tab visits among a toolbar's controls: shown, enabled, with WS_TABSTOP, in order.
std::vector<HWND> TabStopsOf(HWND parent) {
    std::vector<HWND> stops;
    for (HWND child = platform::GetWindow(parent, GW_CHILD); child;
         child = platform::GetWindow(child, GW_HWNDNEXT)) {
        // Reads the window's own style bits, so the visibility of the bar itself plays no part.
        const auto style = static_cast<DWORD>(platform::GetWindowLongPtr(child, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(child);
    }
    return stops;
}

// Dispatches a key that the field keeps from the page to the window it was meant for.
void DeliverKey(MSG& message) {
    platform::TranslateMessage(&message);
    platform::DispatchMessage(&message);
}

}  // namespace

// Decides who gets a key: S_OK means it was dealt with here, S_FALSE leaves it to the page around
// the field, and E_FAIL reports a missing browser or document.
HRESULT CKXJGenCtrl::TranslateRTCAccelerator(MSG& message) {
    const ComPtr<IHTMLDocument4> document = m_spRTCDocument.As<IHTMLDocument4>();
    const ComPtr<IOleInPlaceActiveObject> browser = m_spRTCBrowser.As<IOleInPlaceActiveObject>();
    if (!document) KX_ASSERT_FAILED_MSG(u"Unable to query the IHTMLDocument4 interface!");
    if (!browser) KX_ASSERT_FAILED_MSG(u"Unable to query the IOleInPlaceActiveObject interface!");
    if (!document || !browser) return E_FAIL;

    const bool tabDown = message.message == WM_KEYDOWN && message.wParam == VK_TAB;
    const bool shift = platform::GetKeyState(VK_SHIFT) < 0;
    VARIANT_BOOL focused = VARIANT_FALSE;
    document->hasFocus(&focused);
    if (focused == VARIANT_TRUE) {
        // The browser has the first say while the document has the focus; the rules below see only
        // the keys it declines.
        if (browser->TranslateAccelerator(&message) == S_OK) return S_OK;
        // Tab leads from the document into the open find or replace bar. Even when that bar has no
        // stop to offer, the key is used up here.
        if (tabDown && !shift && (m_rtcRow1 == RTC_FIND || m_rtcRow1 == RTC_REPLACE)) {
            const CKXAxRTCToolbar* bar = GetRTCToolbar(m_rtcRow1);
            const std::vector<HWND> stops = bar ? TabStopsOf(bar->Window()) : std::vector<HWND>();
            if (!stops.empty()) platform::SetFocus(stops.front());
            return S_OK;
        }
        // The caret keys move in the document; the page around it never sees them.
        const bool caretKey = message.wParam == VK_LEFT || message.wParam == VK_RIGHT ||
                              message.wParam == VK_UP || message.wParam == VK_DOWN ||
                              message.wParam == VK_DELETE;
        // With Alt held down these keys are not delivered here and are left to the page.
        if (message.message == WM_KEYDOWN && caretKey && platform::GetKeyState(VK_MENU) >= 0) {
            DeliverKey(message);
            return S_OK;
        }
        return S_FALSE;
    }

    // The focus is on a bar's edit box or button: Tab goes round the bar, and back into the document.
    const HWND focus = platform::GetFocus();
    if (!tabDown || !focus || !platform::IsChild(m_hWnd, focus)) return S_FALSE;
    const HWND parent = platform::GetParent(focus);
    const std::vector<HWND> stops = TabStopsOf(parent);
    // With stops A and B, Tab on A goes to B, Tab on B leaves the field, Shift+Tab on B goes to A,
    // and Shift+Tab on A goes into the document. A focused window that is no stop itself behaves
    // like B for Tab and like A for Shift+Tab.
    const auto at = std::find(stops.begin(), stops.end(), focus);
    if (!shift) {
        if (at == stops.end() || at + 1 == stops.end()) return S_FALSE;  // the page takes the focus on
        platform::SetFocus(*(at + 1));
        return S_OK;
    }
    if (at == stops.end() || at == stops.begin())
        FocusRTCDocument();
    else
        platform::SetFocus(*(at - 1));
    return S_OK;
}
