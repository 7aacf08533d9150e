// Page messages: the texts of the client's messages, message boxes and questions (which a test tool may
// answer in the user's place), modal HTML dialogs, the transient status text of the page's "MsgLayer",
// the browser frames of alternative views, and the values of a form's hidden inputs.
#include "app/axapp.h"

#include "app/iaxlocaleobject.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/base/format.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"

using platform::ComPtr;

namespace {

constexpr std::u16string_view kMessageBoxCaption = u"Karvel";
// A status text longer than this shows its beginning, with the whole text as the tooltip.
constexpr size_t kShortStatusLength = 75;
// MB_OKCANCEL gives IDOK or IDCANCEL. ConfirmMessage passes this one value to the test tool and to
// the real box, so both are asked the same question with the same buttons.
constexpr UINT kConfirmType = MB_OKCANCEL | MB_ICONQUESTION;

// Reporting changes nothing in the control flow: the caller still has to return or go on by
// itself. The text travels as the argument of %s, so a percent sign in it is not read as a format.
void ReportPageError(std::u16string_view text) {
    KX_ASSERT_FAILED_MSG(std::u16string(text));
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"%s", text);
}

// The status text as HTML text: entities the text carries show as their characters, and markup as text.
std::u16string StatusHtml(std::u16string_view text) {
    // Decoding has to come before encoding. A text "A &amp; B" becomes "A & B" and then "A &amp;
    // B" again, which shows as "A & B"; encoding alone would give "A &amp;amp; B" and show the
    // entity itself.
    return CKXAxUtil::HTMLEncode(CKXAxUtil::HTMLDecode(text));
}

// The client's own texts of the messages it shows itself, for a page that cannot give them (its message
// script did not load, or it lacks the key): a message box without its text, or with its key for a text,
// tells the user nothing.
struct ClientTextEntry {
    // Both views point at string literals, so an entry owns nothing and a text taken from it stays
    // valid for the whole run.
    std::u16string_view key;
    std::u16string_view text;
};
// The order of the entries has no influence on the result, because ClientText scans them all; if a
// key stood here twice, the first entry would win. The %1 placeholders are still unfilled when a
// text is handed out, so putting in the name is left to whoever asked for it.
constexpr ClientTextEntry kClientTexts[] = {
    {u"AppErrCommunication", u"The application cannot reach the server."},
    {u"AppErrConnectionFailed", u"The connection to the server failed."},
    {u"AppErrNestedRequest",
     u"The server's replies kept asking for more while they were being applied: the application stopped "
     u"there."},
    {u"AppErrNoSuchApplet", u"There is no applet %1."},
    {u"AppErrPageKept",
     u"The application kept this page: finish or cancel what you are doing in it first, then try again."},
    {u"AppletErrInvalidControlName", u"A control name is missing."},
    {u"AppletErrInvalidlistColName", u"A list column name is missing."},
    {u"AppletErrLongOperation", u"The operation %1 did not finish."},
    {u"AppletErrNoSuchControl", u"There is no control %1."},
    {u"AppletErrNoSuchListCol", u"There is no list column %1."},
    {u"AppletErrNoSuchMethod", u"The applet cannot run the method %1."},
    {u"AppletErrNoView", u"The applet is not part of a view."},
    {u"BCErrAtEOF", u"There are no more records."},
    {u"BCErrCantDelete", u"This record cannot be deleted."},
    {u"BCErrCantInsert", u"No record can be added here."},
    {u"BCErrCantUpdate", u"This record cannot be changed."},
    {u"BCErrChangesNotKept",
     u"Your changes were not saved: the server showed another record in place of the one you changed. "
     u"Please enter them again."},
    {u"BCErrInvalidFieldName", u"A field name is missing."},
    {u"BCErrInvalidNtfyId", u"The notification does not belong to this record set."},
    {u"BCErrNoActiveRow", u"No record is selected."},
    {u"BCErrNoSuchField", u"There is no field %1."},
    {u"BCErrNoSuchRowId", u"The record %1 is not shown."},
    {u"BCErrNoTotalsRow", u"There is no totals row."},
    {u"IDS_CANCELQRY_BUTTONTEXT", u"Cancel"},
    {u"IDS_CANCELQRY_HEADERTEXT", u"Your request is taking longer than expected."},
    {u"IDS_CANCELQRY_INITIALTEXT", u"Please wait, or cancel the request."},
    {u"IDS_CANCELQRY_RESPONSETEXT", u"Cancelling the request..."},
    {u"IDS_CB_STD_OK", u"OK"},
    {u"IDS_CLIENT_CANCEL", u"Cancel"},
    {u"IDS_CLIENT_ERROR_CALC_DIVIDEBYZERO", u"Cannot divide by zero."},
    {u"IDS_CLIENT_ERROR_FILE_DOWNLOAD", u"The file %1 could not be downloaded."},
    {u"IDS_CLIENT_ERROR_FILE_DROP", u"These files cannot be dropped here."},
    {u"IDS_CLIENT_ERROR_FILE_OPEN", u"The file %1 could not be opened."},
    {u"IDS_CLIENT_ERROR_FILE_SAVE", u"The file %1 could not be saved."},
    {u"IDS_CLIENT_ERROR_FILE_UPLOAD", u"The file %1 could not be attached."},
    {u"IDS_CLIENT_FILE_DOWNLOAD", u"File Download"},
    {u"IDS_CLIENT_OPEN", u"Open"},
    {u"IDS_CLIENT_SAVE", u"Save"},
    {u"IDS_CLIENT_WARNING", u"Warning"},
    {u"IDS_FILE_CLEANUP_OPEN_PROMPT", u"Close %1 in the program that shows it, then press OK."},
    {u"IDS_FILE_CLEANUP_SAVE_PROMPT", u"Your changes to %1 were not sent back. Save a copy of the file?"},
    {u"IDS_FILE_CLOSE_PROMPT", u"You changed %1. Send the changed file back?"},
    {u"IDS_FILE_CLOSE_STILL_OPEN", u"Close %1 in the program that shows it first."},
    {u"IDS_FILE_DOWNLOAD_PROMPT", u"Do you want to open the file %1 or save it to your computer?"},
    {u"IDS_KXA_CANNOT_OPEN_POPUP", u"The popup window could not be opened."},
    {u"IDS_READONLY_FILE_DOWNLOAD_PROMPT",
     u"Do you want to open the file %1 (read-only) or save it to your computer?"},
    {u"IDS_ZOR_ATTACH_FILE_NAME_TOO_LONG", u"The file's name is too long for a local copy."},
    {u"IDS_ZOR_VIEW_CACHE_DISK", u"disk"},
    {u"IDS_ZOR_VIEW_CACHE_MEMORY", u"memory"},
    {u"IDS_ZOR_VIEW_CACHE_MODE", u"View cache mode"},
    {u"IDS_ZOR_VIEW_CACHE_SERVER", u"server"},
    {u"IDS_ZOR_VIEW_NOT_CACHED", u"not cached"},
    {u"LocaleErrFormattedToString", u"The value is not in a form the application understands."},
    {u"LocaleErrStringToFormatted", u"The value cannot be shown in your locale."},
    {u"ViewErrNoApplets", u"The view has no applets."},
    {u"ZORConfirmMoveLargeNumberRecords",
     u"This changes a large number of records and may take a while. Do you want to go on?"},
};

}  // namespace

// ----- Texts of messages -----

std::u16string_view CKXAxApp::ClientText(std::u16string_view key) {
    // The comparison is exact, including case. An unknown key gives an empty view, not the key,
    // and MessageText hands that on as an empty string.
    for (const ClientTextEntry& entry : kClientTexts) {
        if (entry.key == key) return entry.text;
    }
    return {};
}

std::u16string CKXAxApp::MessageText(std::u16string_view key) {
    // The page's locale object is asked first, so its wording wins over the client's. Without a
    // locale object the text starts empty and goes straight to the fallback.
    std::u16string text = m_pLocale ? m_pLocale->LookupLocalString(key) : std::u16string();
    // An empty answer counts as a missing text, which covers both an absent locale object and a
    // key the lookup has no words for.
    if (text.empty()) text = ClientText(key);
    return text;
}

// ----- Message boxes -----

int CKXAxApp::MessageBox(std::u16string_view text, UINT type) {
    // The hold taken here is given back by ResumeBusy near the end. Past this test there is no
    // early return, and a new one would have to resume first, or the application would stay busy.
    if (!HoldBusy()) {
        // Without the hold the page would take input behind the box: no box, and no button pressed.
        m_bIgnoreInEvent = false;
        // Zero is no button identifier (IDOK is 1, IDCANCEL is 2), so a caller that compares with
        // IDOK takes it as not confirmed.
        return 0;
    }
    // The flag is added to the caller's buttons and icon, so callers need not care about the
    // reading direction.
    if (m_bIsRTL) type |= MB_RTLREADING;

    // The event carries an empty argument set: the recorder learns that a box comes up, but not
    // its text or buttons. It is fired before the box, since the box blocks until it is answered.
    const CKXAxPropertySet noArguments;
    (void)FireRecorderEvent(REQID_SHOWMESSAGEBOX, this, OBJTYPE_APPLICATION, &noArguments);

    // InSendMessage is true while this thread handles a message that another thread sent and is
    // waiting on. The member marks that case for as long as the box is up, because other code can
    // run while the box pumps messages.
    if (platform::InSendMessage()) m_bInSentMessageBox = true;
    // Without a browser window no box is shown and the answer stays IDOK, unlike the 0 of a
    // refused hold.
    int button = IDOK;
    if (const HWND owner = GetBrowserWindowHandle())
        button = platform::MessageBox(owner, text, kMessageBoxCaption, type | MB_TASKMODAL);

    // Cleared without a test, so the mark is gone after the box whichever way it was answered, and
    // also when none was shown.
    m_bInSentMessageBox = false;
    (void)ResumeBusy();
    return button;
}

int CKXAxApp::ConfirmMessage(std::u16string_view text) {
    // When the test tool is attached it answers instead of the user: no box appears, the busy hold
    // is not taken and no recorder event is fired. A failed call returns 0, the same as a box that
    // could not be shown.
    if (m_spMsgSuppressionObj) {
        int32_t button = 0;
        if (FAILED(m_spMsgSuppressionObj->OnAlert(BSTR(text), static_cast<int32_t>(kConfirmType), &button)))
            return 0;
        return button;
    }
    return MessageBox(text, kConfirmType);
}

int CKXAxApp::AlertMessage(std::u16string_view text, int type) {
    // A message box shows plain text, so an entity such as "&lt;" would appear literally if it
    // were not decoded first. The test tool gets the decoded text too and sees what a user would
    // read.
    const std::u16string decoded = CKXAxUtil::HTMLDecode(text);
    // The icon is merged in by OR, so callers should pass buttons and no icon of their own.
    // MB_OKCANCEL (0x01) gives 0x31, but MB_ICONINFORMATION (0x40) would give 0x70, which is
    // neither of the two icons.
    const int alertType = type | static_cast<int>(MB_ICONEXCLAMATION);
    if (m_spMsgSuppressionObj) {
        int32_t button = 0;
        if (FAILED(m_spMsgSuppressionObj->OnAlert(BSTR(decoded), alertType, &button))) return 0;
        return button;
    }
    return MessageBox(decoded, static_cast<UINT>(alertType));
}

HRESULT CKXAxApp::ShowModalDialog(std::u16string_view url, const VARIANT& argument, const VARIANT& options,
                                  VARIANT* result) {
    // The top window is required even when the popup will own the dialog. Testing it before
    // HoldBusy means this exit has no hold to give back.
    if (!m_spTopWindow) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::ShowModalDialog - invalid state. m_spTopWindow is NULL.\n");
        return E_FAIL;
    }
    // The same rule as in MessageBox: without the hold the page would take input behind the
    // dialog, so none is opened, and the caller gets a failure.
    if (!HoldBusy()) {
        m_bIgnoreInEvent = false;
        return E_FAIL;
    }
    // Empty and null both stand for options the caller left out. Anything else, an empty string
    // included, is passed on unchanged.
    const bool defaultOptions = options.vt() == VT_EMPTY || options.vt() == VT_NULL;
    const VARIANT chosenOptions = defaultOptions ? VARIANT(u"center=yes,scroll=yes") : options;
    // While the popup is starting or visible the dialog belongs to it, so that it is modal to the
    // window in front and not to the page beneath. A popup window without a record, or in another
    // state, leaves the top window as owner.
    const bool popupOwns = m_spPopupWin && m_pPopup &&
                           (m_pPopup->m_eState == PopupStartedE || m_pPopup->m_eState == PopupVisibleE);
    // The copy holds its own reference, so the owner window outlives the modal call even if the
    // member is replaced while the dialog is up.
    const ComPtr<IHTMLWindow2> owner = popupOwns ? m_spPopupWin : m_spTopWindow;
    // The call returns when the dialog is closed. Its result is kept in a local so that ResumeBusy
    // runs after success and failure alike.
    const HRESULT hr = owner->showModalDialog(BSTR(url), argument, chosenOptions, result);
    (void)ResumeBusy();
    return hr;
}

// ----- The status text -----

bool CKXAxApp::GetMsgLayer(IHTMLElement** layer) {
    // The result and the out parameter are two separate answers. False means the search broke off
    // with an error; true with a null layer means the page has no such layer now, which is normal.
    // Callers therefore have to test both.
    if (!layer) {
        ReportPageError(u"CKXAxApp::GetMsgLayer - out parameter cannot be NULL.");
        return false;
    }
    *layer = nullptr;

    ComPtr<IHTMLWindow2> clientFrame;
    // A missing top window or client frame is not reported as an error: there is just no place yet
    // where a status text could go.
    if (!m_spTopWindow ||
        !CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), u"top._zorclient", clientFrame.Receive()) ||
        !clientFrame) {
        return true;
    }
    // The collection holds the direct child frames of the client frame. Frames nested deeper are
    // not searched.
    ComPtr<IHTMLFramesCollection2> frames;
    int32_t count = 0;
    if (FAILED(clientFrame->get_frames(frames.Receive())) || !frames || FAILED(frames->get_length(&count))) {
        ReportPageError(u"CKXAxApp::GetMsgLayer - call IHTMLFramesCollection2::get_length() failed.");
        return false;
    }
    // The frames are tried in order and the first one with the element wins. A frame that cannot
    // be read ends the whole search with false, even if a later frame would have had the layer.
    for (int32_t i = 0; i < count; ++i) {
        VARIANT item;
        if (FAILED(frames->item(VARIANT(i), &item))) {
            ReportPageError(u"CKXAxApp::GetMsgLayer - method call IHTMLFramesCollection::raw_item failed.");
            return false;
        }
        if (item.vt() != VT_DISPATCH || !item.pdispVal()) {
            ReportPageError(u"CKXAxApp::GetMsgLayer - call IHTMLFramesCollection2::item() failed.");
            return false;
        }
        ComPtr<IHTMLWindow2> frame;
        if (FAILED(platform::QueryInterfaceTo(item.pdispVal(), &frame)) || !frame) {
            ReportPageError(u"CKXAxApp::GetMsgLayer - failed to retrieve the window object.");
            return false;
        }
        ComPtr<IHTMLDocument2> document;
        if (FAILED(frame->get_document(document.Receive())) || !document) {
            KX_ASSERT_FAILED();
            return false;
        }
        ComPtr<IHTMLDocument3> document3;
        if (FAILED(document.As(&document3)) || !document3) {
            ReportPageError(u"CKXAxApp::GetMsgLayer - failed to retriece the document object.");
            return false;
        }
        // A document without the element gives a null pointer, not a failure, so the loop moves on
        // to the next frame. Detach hands the reference to the caller, who must release it; the
        // local pointer would otherwise drop it on return.
        ComPtr<IHTMLElement> element;
        if (SUCCEEDED(document3->getElementById(BSTR(u"MsgLayer"), element.Receive())) && element) {
            *layer = element.Detach();
            return true;
        }
    }
    return true;
}

void CKXAxApp::ShowMessage(std::u16string_view text, int32_t timeoutMs) {
    ComPtr<IHTMLElement> layer;
    if (!GetMsgLayer(layer.Receive()) || !layer) return;
    // Clearing first also cancels the timer of the text shown before. If it kept running, it would
    // wipe the new text too early: with an old timer due in one second, a new five-second message
    // would vanish after one.
    ClearMessage();

    // The length is measured on the text as given, before encoding. A text of 75 characters is
    // shown whole; one of 76 shows its first 75 and dots, with all 76 in the title attribute.
    const std::u16string html =
        text.size() <= kShortStatusLength
            ? platform::Format(u"<span class='Message'>%s</span>", StatusHtml(text))
            : platform::Format(u"<span class='Message' title='%s'> %s... </span>", StatusHtml(text),
                               StatusHtml(text.substr(0, kShortStatusLength)));
    if (FAILED(layer->put_innerHTML(BSTR(html))))
        ReportPageError(u"CKXAxApp::ShowMessage - method call IHTMLElement::put_innnerHTML failed");

    // The timer is a script in the top window that calls back into ClearMessage. If it cannot be
    // started, the text stays until the next ShowMessage or ClearMessage, and the timer id keeps
    // the 0 that ClearMessage left.
    if (m_spTopWindow) {
        int32_t timerId = 0;
        if (SUCCEEDED(m_spTopWindow->setTimeout(BSTR(u"top._zor._zorapp.K_App.ClearMessage();"), timeoutMs,
                                                VARIANT(u"JavaScript"), &timerId))) {
            m_nMsgTimer = timerId;
        }
    }
}

void CKXAxApp::ClearMessage() {
    ComPtr<IHTMLElement> layer;
    // Without a layer the method leaves before it touches the timer, so the stored timer id stays
    // as it is.
    if (!GetMsgLayer(layer.Receive()) || !layer) return;
    if (FAILED(layer->put_innerHTML(BSTR(u""))))
        ReportPageError(u"CKXAxApp::ClearMessage - method call IHTMLElement::put_innerHTML failed.");
    // This also runs when no timer is pending, with the id 0. The browser ignores an id it does
    // not know, so no test for 0 is needed.
    if (!m_spTopWindow) {
        KX_ASSERT_FAILED();
    } else if (FAILED(m_spTopWindow->clearTimeout(m_nMsgTimer))) {
        ReportPageError(u"CKXAxApp::ClearMessage - method call IHTMLElement::clearTimeout failed.");
    }
    // The id is forgotten even if cancelling failed, so the same timer is not cancelled again
    // later.
    m_nMsgTimer = 0;
}

// ----- Browser frames of alternative views -----

bool CKXAxApp::ShowBrowserFrame(std::u16string_view frameName, std::u16string_view rows,
                                std::u16string_view cols) {
    // The entry is made before the frameset is looked up. If a later step fails it stays in the
    // map with m_bSaved unset, which HideBrowserFrame treats like a frame that was never shown.
    CKXFrameSizes* sizes = m_altViewMap.Find(frameName);
    if (!sizes) sizes = &m_altViewMap.Set(frameName, CKXFrameSizes{});

    ComPtr<IHTMLFrameSetElement> frameSet;
    if (!CKXAxUtil::GetContentFrameSet(m_spTopWindow.Get(), frameName, frameSet.Receive()) || !frameSet) {
        ReportPageError(u"CKXAxApp::ShowBrowserFrame - failed to retrieve the frameset");
        return false;
    }
    // The sizes are saved once, before the first change. If the frameset has rows "100%,0" and is
    // shown with "50%,50%", "100%,0" is saved; a second call with "30%,70%" must not save
    // "50%,50%", or hiding would restore the wrong layout.
    if (!sizes->m_bSaved) {
        BSTR saved;
        // An empty rows or cols argument means that dimension is neither saved nor changed. Its
        // saved text then stays empty, which tells HideBrowserFrame to leave it alone.
        if (!rows.empty()) {
            if (FAILED(frameSet->get_rows(&saved))) {
                ReportPageError(u"CKXAxApp::ShowBrowserFrame - failed to retrieve the rows property");
                return false;
            }
            sizes->m_rows = saved.Text();
        }
        if (!cols.empty()) {
            if (FAILED(frameSet->get_cols(&saved))) {
                ReportPageError(u"CKXAxApp::ShowBrowserFrame - failed to retrieve the cols property");
                return false;
            }
            sizes->m_cols = saved.Text();
        }
        // Set after the reads have succeeded, so a call that failed on one of them tries to save
        // again next time.
        sizes->m_bSaved = true;
    }
    if (!rows.empty() && FAILED(frameSet->put_rows(BSTR(rows)))) {
        ReportPageError(u"CKXAxApp::ShowBrowserFrame - failed to set the rows property");
        return false;
    }
    if (!cols.empty() && FAILED(frameSet->put_cols(BSTR(cols)))) {
        ReportPageError(u"CKXAxApp::ShowBrowserFrame - failed to set the cols property");
        return false;
    }

    // A frame element that cannot be found or styled does not stop the call: the sizes are already
    // in place, and the page script that follows decides the result.
    ComPtr<IHTMLElement> frameElement;
    ComPtr<IHTMLStyle> style;
    if (CKXAxUtil::GetContentFrameElement(m_spTopWindow.Get(), frameName, frameElement.Receive()) &&
        frameElement && SUCCEEDED(frameElement->get_style(style.Receive())) && style) {
        (void)style->put_display(BSTR(u"inline"));
    }

    // The frame name is the page's; as a script literal it can only be a string.
    return CKXAxUtil::EvalJS(m_spTopWindow.Get(),
                             platform::Format(u"var frameObj = ZORFindFrame (top._zorclient._zorcontent, "
                                              u"\"%s\"); top._zorscript.InitFrame (frameObj);",
                                              CKXAxUtil::EscapeJSString(frameName, false)));
}

bool CKXAxApp::HideBrowserFrame(std::u16string_view frameName) {
    const CKXFrameSizes* sizes = m_altViewMap.Find(frameName);
    // A frame that was never shown, or whose sizes were never saved, has nothing to restore. That
    // counts as success, and the page is not touched.
    if (!sizes || !sizes->m_bSaved) return true;

    ComPtr<IHTMLFrameSetElement> frameSet;
    // Unlike in ShowBrowserFrame, a missing frameset is no error here. The method goes on to hide
    // the frame element and refresh the frame list.
    if (CKXAxUtil::GetContentFrameSet(m_spTopWindow.Get(), frameName, frameSet.Receive()) && frameSet) {
        if (!sizes->m_rows.empty() && FAILED(frameSet->put_rows(BSTR(sizes->m_rows)))) {
            ReportPageError(u"CKXAxApp::ShowBrowserFrame - failed to set the rows property");
            return false;
        }
        if (!sizes->m_cols.empty() && FAILED(frameSet->put_cols(BSTR(sizes->m_cols)))) {
            ReportPageError(u"CKXAxApp::ShowBrowserFrame - failed to set the cols property");
            return false;
        }
    }

    ComPtr<IHTMLElement> frameElement;
    if (CKXAxUtil::GetContentFrameElement(m_spTopWindow.Get(), frameName, frameElement.Receive()) &&
        frameElement) {
        ComPtr<IHTMLStyle> style;
        if (SUCCEEDED(frameElement->get_style(style.Receive())) && style)
            (void)style->put_display(BSTR(u"none"));
        // The frame's window is reached in steps: frame element, IHTMLFrameBase, IHTMLFrameBase2,
        // content window. By now the sizes are restored and the frame is hidden, so a false from
        // here on leaves out the blanking and the list refresh.
        ComPtr<IHTMLFrameBase> frameBase;
        if (FAILED(frameElement.As(&frameBase)) || !frameBase) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::HideBrowserFrame - failed QueryInterface IHTMLFrameBase");
            return false;
        }
        ComPtr<IHTMLFrameBase2> frameBase2;
        if (FAILED(frameBase.As(&frameBase2)) || !frameBase2) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::HideBrowserFrame - failed QueryInterface IHTMLFrameBase2");
            return false;
        }
        // The script below runs in this window, so its document is the frame's and not the page's.
        // The "replace" argument lets the blank page take over the current history entry, so that
        // hiding a view adds no step to the browser's Back list.
        ComPtr<IHTMLWindow2> content;
        if (FAILED(frameBase2->get_contentWindow(content.Receive())) || !content) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::HideBrowserFrame - failed IHTMLFrameBase2::get_contentWindow");
            return false;
        }
        (void)CKXAxUtil::EvalJS(content.Get(),
                                u"document.open(\"text/html\", \"replace\");\n"
                                u"document.writeln(\"<html><body></body></html>\");\n"
                                u"document.close(); ");
    }
    // The refresh also runs when the frame element was missing, and whether this script could be
    // run is the result of the whole call.
    return CKXAxUtil::EvalJS(m_spTopWindow.Get(), u"top._zorscript.RefreshFrameList();");
}

// ----- Form inputs -----

HRESULT CKXAxApp::GetFormElemValue(IHTMLFormElement* form, std::u16string_view name, std::u16string& value) {
    // There are three outcomes: the value is filled in; S_OK with the value untouched, because the
    // form has no such element; or a failure, again with the value untouched. ReadFormValue relies
    // on the second to keep its fallback.
    if (!form) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    ComPtr<IDispatch> element;
    // The second argument is an index among elements of the same name, so with several of them the
    // first is read.
    HRESULT hr = form->item(VARIANT(BSTR(name)), VARIANT(int32_t{0}), element.Receive());
    if (FAILED(hr)) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"CKXAxApp::GetFormElemValue - Unable to get item %s from form", name));
        return hr;
    }
    if (!element) return S_OK;
    ComPtr<IHTMLInputElement> input;
    hr = element.As(&input);
    // An element of another kind, such as a select or a textarea, has no IHTMLInputElement and
    // ends here as a failure. A query that succeeds but gives no pointer is turned into
    // E_NOINTERFACE, so that no success code is returned without a value.
    if (FAILED(hr) || !input) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"CKXAxApp::GetFormElemValue - Failed in query interface of inputelement %s", name));
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    BSTR text;
    hr = input->get_value(&text);
    if (FAILED(hr)) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"CKXAxApp::GetFormElemValue - Failed in getvalue of inputelement %s", name));
        return hr;
    }
    value = text.Text();
    return S_OK;
}
