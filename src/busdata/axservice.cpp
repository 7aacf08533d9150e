/*
 * Turns each call of a named business service into one request that the application sends, and
 * lets a script shadow step in before and after it. InvokeMethod shows the shadow a copy of the
 * input, stops if it cancels, sends the original through DoInvokeMethod, fetches a file when the
 * reply's Status announces one, and lets the shadow lower the result. The property store methods
 * call DoInvokeMethod directly, so the shadow's events do not see them. GetFirstProperty and
 * GetNextProperty share m_propertyIterator, which each usable reply replaces.
 */
#include "busdata/axservice.h"

#include "app/axapp.h"
#include "app/axfile.h"
#include "foundation/axprops.h"
#include "foundation/axshadowquestion.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

// A local path of this many characters or more (the folder and the file's name) is refused.
constexpr size_t kMaxLocalPathLength = 255;

// The answers of a shadow that stop a method.
bool IsCancelAnswer(const VARIANT& answer) {
    // The type is tested first, so bstrVal is read only from a text answer; a Boolean or empty
    // answer never counts as a cancel here.
    return answer.vt() == VT_BSTR &&
           (answer.bstrVal() == u"CancelAction" || answer.bstrVal() == u"CancelOperation");
}

}  // namespace

CKXAxService::CKXAxService(CKXAxApp& app) : IAxService(&app), m_pAxApp(&app) { m_name = u"Accounts Service"; }

CKXAxService::~CKXAxService() = default;

HRESULT CKXAxService::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoService, face);
}

void CKXAxService::Release() {
    if (--m_refCount > 0) return;
    // The application deletes this service: nothing of it may be touched afterwards.
    const std::u16string name = m_name;
    // Passes the local copy, because a reference into m_name would die with the service while
    // ReleaseService is still running.
    m_pAxApp->ReleaseService(name);
}

void CKXAxService::SetShadow(IDispatch* shadow) {
    if (!shadow) {
        KX_ASSERT_FAILED_MSG(u"CKXAxService::SetShadow - no shadow object.");
        return;
    }
    // A second shadow is reported but still takes the place of the first.
    if (m_spShadow) KX_ASSERT_FAILED_MSG(u"CKXAxService::SetShadow should not be called more than once.");
    m_spShadow = shadow;
}

HRESULT CKXAxService::GetShadow(IDispatch** shadow) {
    if (!shadow) return E_POINTER;
    return m_spShadow.CopyTo(shadow);
}

bool CKXAxService::CanInvokeMethod(std::u16string_view method) {
    if (m_spShadow) {
        const VARIANT args[] = {VARIANT(BSTR(method))};
        const ShadowAnswer answer =
            AskShadow(m_spShadow.Get(), u"OnPreCanInvokeMethod", args, ShadowFault::Refuse);
        if (answer.failed) {
            // A handler at fault leaves the answer to the service's own.
            KX_ASSERT_FAILED_MSG(u"Error invoking service shadow OnPreCanInvokeMethod.");
        } else if (!answer.allowed) {
            return false;
        } else if (answer.answered) {
            if (IsCancelAnswer(answer.value)) return false;
            // A Boolean from the shadow is final: VARIANT_FALSE makes the method unavailable
            // without DoCanInvokeMethod being asked. An answer of another type, such as a number,
            // falls through to it.
            if (answer.value.vt() == VT_BOOL) return answer.value.boolVal() == VARIANT_TRUE;
        }
    }
    return DoCanInvokeMethod(method);
}

bool CKXAxService::DoCanInvokeMethod(std::u16string_view) { return true; }

bool CKXAxService::InvokeMethod(std::u16string_view method, CKXAxPropertySet& input,
                                CKXAxPropertySet& output) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxService::InvokeMethod() Name[%s]\n", method);

    // The shadow works on a copy: what it changes does not reach the request.
    CKXAxPropertySet copy(input);
    // This reference lasts the whole call, so OnInvokeMethod goes to the shadow that got
    // OnPreInvokeMethod even if SetShadow replaces the member meanwhile.
    const platform::ComPtr<IDispatch> shadow = m_spShadow;
    platform::ComPtr<IDispatch> scriptSet;
    if (shadow) {
        platform::ComPtr<IKXPropertySet> set;
        // The one object serves both events: what OnPreInvokeMethod writes into it is still there
        // for OnInvokeMethod. The method's output is not put into it.
        if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(copy, set.Receive())) || FAILED(set.As(&scriptSet))) {
            KX_ASSERT_FAILED();
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"Failed to create new COM Property Set in CKXAxService::InvokeMethod.\n");
            // Without a set to pass, the shadow cannot be asked for its consent, so the method is
            // not sent.
            return false;
        }
        const VARIANT args[] = {VARIANT(BSTR(method)), VARIANT(scriptSet.Get())};
        const ShadowAnswer answer = AskShadow(shadow.Get(), u"OnPreInvokeMethod", args, ShadowFault::Refuse);
        if (answer.failed)
            KX_ASSERT_FAILED_MSG(
                u"Failed to invoke PreInvokeMethod on shadow in CKXAxService::InvokeMethod.\n");
        if (!answer.allowed || (answer.answered && IsCancelAnswer(answer.value))) return false;
    }

    bool result = DoInvokeMethod(method, input, output);
    if (GetErrorCount() > 0) ProcessError();
    // The download's outcome replaces the method's own: such a call succeeds only once the file is
    // fetched and its path written into the reply.
    if (output.GetPropertyOrEmpty(u"Status") == u"DownloadFile") result = DownloadFile(output);

    if (shadow) {
        const VARIANT args[] = {VARIANT(BSTR(method)), VARIANT(scriptSet.Get())};
        const ShadowAnswer answer = AskShadow(shadow.Get(), u"OnInvokeMethod", args, ShadowFault::Refuse);
        if (answer.failed) {
            KX_ASSERT_FAILED_MSG(
                u"Failed to invoke OnInvokeMethod on shadow in CKXAxService::InvokeMethod.\n");
        } else if (answer.answered && answer.value.vt() == VT_BOOL) {
            // The shadow may turn a call into a failure, never a refused one into a success.
            result = result && answer.value.boolVal() == VARIANT_TRUE;
        }
    }
    return result;
}

bool CKXAxService::DoInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input,
                                  CKXAxPropertySet& output) {
    CKXAxPropertySet request;
    // ZORBS is lifted to the top level of the request only when it is "1"; the whole input, ZORBS
    // included, also travels as one encoded text under ZORIPS.
    if (input.GetPropertyOrEmpty(u"ZORBS") == u"1") request.SetProperty(u"ZORBS", u"1");
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORService", m_name);
    request.SetProperty(u"ZORMethod", method);
    std::u16string encodedInput;
    (void)input.EncodeAsString(encodedInput, false);
    request.SetProperty(u"ZORIPS", encodedInput);
    // A reply that came back with the server's refusal is no success: the method did not run. A request
    // that got no answer says so to the user.
    if (!m_pAxApp->CallZOR(this, request, output)) {
        if (CKXAxApp::IsUnanswered(output)) SetStatus(u"AppErrCommunication", u"");
        return false;
    }
    // Any Status other than "Error", a missing one included, counts as success.
    return output.GetPropertyOrEmpty(u"Status") != u"Error";
}

// ----- Property store -----

const CKXAxPropertySet* CKXAxService::CallPropertyStore(std::u16string_view method,
                                                        const CKXAxPropertySet& input,
                                                        CKXAxPropertySet& output) {
    (void)DoInvokeMethod(method, input, output);
    // The method's own success is ignored; what counts is whether the reply holds a ResultSet
    // child.
    const int index = output.FindChildByType(u"ResultSet", 0);
    if (index < 0) {
        KX_ASSERT_FAILED_MSG(platform::Format(u"CKXAxService::%s - the reply has no result set.", method));
        return nullptr;
    }
    // The pointer leads into `output`, so the caller must keep that set alive and unchanged while
    // it reads the result.
    return output.GetConstChild(index);
}

// Sends the iterator of the last reply and keeps the one that comes back, so a service object
// carries one walk at a time. A reply without a result set gives an empty name and leaves the
// iterator as it was.
std::u16string CKXAxService::IterateProperty(std::u16string_view method) {
    CKXAxPropertySet input;
    input.SetProperty(u"Iterator", platform::ToU16(m_propertyIterator));
    CKXAxPropertySet output;
    const CKXAxPropertySet* result = CallPropertyStore(method, input, output);
    if (!result) return {};
    m_propertyIterator = platform::ParseLeadingInt32(result->GetPropertyOrEmpty(u"Iterator"));
    return result->GetPropertyOrEmpty(u"Name");
}

std::u16string CKXAxService::GetFirstProperty() { return IterateProperty(u"GetFirstProperty"); }

std::u16string CKXAxService::GetNextProperty() { return IterateProperty(u"GetNextProperty"); }

std::u16string CKXAxService::GetProperty(std::u16string_view name) {
    CKXAxPropertySet input;
    input.SetProperty(u"Name", name);
    CKXAxPropertySet output;
    const CKXAxPropertySet* result = CallPropertyStore(u"GetProperty", input, output);
    // A property with an empty value and a reply without a result set look the same here;
    // PropertyExists asks about presence itself.
    return result ? result->GetPropertyOrEmpty(u"Value") : std::u16string();
}

bool CKXAxService::PropertyExists(std::u16string_view name) {
    CKXAxPropertySet input;
    input.SetProperty(u"Name", name);
    CKXAxPropertySet output;
    const CKXAxPropertySet* result = CallPropertyStore(u"PropertyExists", input, output);
    return result && result->GetPropertyOrEmpty(u"Value") == u"1";
}

bool CKXAxService::ChangePropertyStore(std::u16string_view method, const CKXAxPropertySet& input) {
    CKXAxPropertySet output;
    return DoInvokeMethod(method, input, output);
}

bool CKXAxService::RemoveProperty(std::u16string_view name) {
    CKXAxPropertySet input;
    input.SetProperty(u"Name", name);
    return ChangePropertyStore(u"RemoveProperty", input);
}

bool CKXAxService::SetProperty(std::u16string_view name, std::u16string_view value) {
    CKXAxPropertySet input;
    input.SetProperty(u"Name", name);
    input.SetProperty(u"Value", value);
    return ChangePropertyStore(u"SetProperty", input);
}

// ----- File download -----

bool CKXAxService::DownloadFile(CKXAxPropertySet& reply) {
    CKXAxLocalFile file;
    file.m_title = reply.GetPropertyOrEmpty(u"FileTitle");
    file.m_ext = reply.GetPropertyOrEmpty(u"FileExt");
    // Title "report" with extension "pdf" gives "report.pdf"; without an extension no dot is
    // added.
    const std::u16string name = file.m_ext.empty() ? file.m_title : file.m_title + u"." + file.m_ext;

    CKXAxFile* files = m_pAxApp->GetAxFile();
    const size_t folderLength = files ? files->GetLocalFolder().size() : 0;
    // With a folder of 200 characters a name of 54 passes (254) and one of 55 is refused (255).
    // Without a file object the folder counts as 0.
    if (folderLength + name.size() >= kMaxLocalPathLength) {
        std::u16string text;
        (void)m_pAxApp->GetLocalString(u"IDS_ZOR_ATTACH_FILE_NAME_TOO_LONG", text);
        (void)m_pAxApp->AlertMessage(text, 0);
        return false;
    }

    // The order matters: the file gets its local name before the download, and its time is set
    // once it exists. The first step that fails skips the rest and leads to the error below.
    if (files && files->AssignLocalFileName(&file) && m_pAxApp->DownloadFile(&file, reply) &&
        files->ResetFileTime(&file)) {
        reply.SetProperty(u"FilePath", files->GetFilePath(&file));
        return true;
    }

    std::u16string text;
    if (FAILED(m_pAxApp->GetLocalString(u"IDS_CLIENT_ERROR_FILE_DOWNLOAD", text)) || text.empty())
        KX_ASSERT_FAILED_MSG(u"CKXAxService::DownloadFile - no text for IDS_CLIENT_ERROR_FILE_DOWNLOAD.");
    size_t placeholder = 0;
    while ((placeholder = text.find(u"%1", placeholder)) != std::u16string::npos) {
        text.replace(placeholder, 2, name);
        // Moving past the inserted name keeps a name that itself contains "%1" from being replaced
        // again without end.
        placeholder += name.size();
    }
    (void)AddError(u"NOTOK", text, true);
    return false;
}
