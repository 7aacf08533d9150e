/*
 * Gives client objects their script face and their list of pending errors. A face is obtained
 * through one process-wide maker, guarded by a mutex, that must be installed before the first face
 * is asked for; it is bound to its object on first request, kept, and detached when the object
 * dies. Errors enter the list as a code with text already localised, and ProcessError joins them
 * into one alert and empties the list. A positive suppress count freezes that list for changes and
 * display alike.
 */
#include "foundation/axobjectbase.h"

#include <mutex>
#include <utility>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

// An error with this code replaces every other pending message: its text is shown alone.
constexpr int32_t kExclusiveErrorCode = 8126615;

// The conversion error of a typed value names the offending input before its text.
constexpr std::u16string_view kFormattedToStringCode = u"LocaleErrFormattedToString";

// Searches only the original text, so a replacement that itself contains `from` is not expanded
// again. `from` must not be empty: an empty match would never move `pos` on.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    std::u16string result;
    size_t pos = 0;
    for (size_t found; (found = text.find(from, pos)) != std::u16string_view::npos;
         pos = found + from.size()) {
        result.append(text.substr(pos, found - pos));
        result.append(to);
    }
    result.append(text.substr(pos));
    return result;
}

struct ScriptFaceMaker {
    std::mutex lock;
    CKXAxObjectBase::FaceMaker make;
};

// A function-local static is built on first use, so a maker can be installed even while other
// static objects are being initialised.
ScriptFaceMaker& TheScriptFaceMaker() {
    static ScriptFaceMaker maker;
    return maker;
}

}  // namespace

CKXAxObjectBase::FaceMaker CKXAxObjectBase::SetScriptFaceMaker(FaceMaker make) {
    ScriptFaceMaker& maker = TheScriptFaceMaker();
    std::lock_guard guard(maker.lock);
    return std::exchange(maker.make, std::move(make));
}

HRESULT CKXAxObjectBase::CreateScriptFace(const CLSID& clsid, IKXCoObjectInternal** face) {
    if (!face) return E_POINTER;
    *face = nullptr;
    // The maker is copied under the lock and called after its release. The mutex is not recursive,
    // so a maker that asked for another face or installed a maker would otherwise deadlock.
    FaceMaker make;
    {
        ScriptFaceMaker& maker = TheScriptFaceMaker();
        std::lock_guard guard(maker.lock);
        make = maker.make;
    }
    if (!make) return REGDB_E_CLASSNOTREG;
    return make(clsid, IKXCoObjectInternal::kIid, reinterpret_cast<void**>(face));
}

// Scopes must end in the reverse order of their creation, since each puts back the maker it found.
ScopedScriptFaceCreator::ScopedScriptFaceCreator(const CLSID& clsid, CKXAxObjectBase::FaceCreator create) {
    // The class asked for is answered here; every other one by the maker installed before.
    auto previous = std::make_shared<CKXAxObjectBase::FaceMaker>();
    *previous = CKXAxObjectBase::SetScriptFaceMaker(
        [clsid, create = std::move(create), previous](const CLSID& asked, const IID& iid, void** face) {
            if (asked == clsid) return create(iid, face);
            return *previous ? (*previous)(asked, iid, face) : REGDB_E_CLASSNOTREG;
        });
    previous_ = previous;
}

ScopedScriptFaceCreator::~ScopedScriptFaceCreator() {
    // Copied, not moved out: a thread in CreateScriptFace may still hold a copy of this scope's
    // maker, which reads the same shared `previous`.
    CKXAxObjectBase::FaceMaker previous = *previous_;
    (void)CKXAxObjectBase::SetScriptFaceMaker(std::move(previous));
}

// The application is not owned and may be null; error formatting and display check for that.
CKXAxObjectBase::CKXAxObjectBase(IAxObjectBaseHost* application) : m_pApp(application) {}

CKXAxObjectBase::~CKXAxObjectBase() {
    // Script may still hold the face: from now on it answers as out of scope.
    if (m_spCOMObject) (void)m_spCOMObject->Detach();
}

const std::u16string& CKXAxObjectBase::GetJSEscapedName() {
    // The cached text does not follow later changes of the name, so the name must be final before
    // the first call. An empty result is worked out again each time.
    if (m_jsEscapedName.empty()) m_jsEscapedName = CKXAxUtil::EscapeJSString(m_name, false);
    return m_jsEscapedName;
}

HRESULT CKXAxObjectBase::GetCOMObject(IKXCoObjectInternal** face) {
    if (!face) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *face = nullptr;
    if (!m_spCOMObject) {
        platform::ComPtr<IKXCoObjectInternal> created;
        HRESULT hr = CreateCOMObject(created.Receive());
        // An object that makes no face has none to give.
        if (SUCCEEDED(hr) && !created) return S_OK;
        if (SUCCEEDED(hr)) {
            hr = created->Init(this, m_pApp);
            // A face left half bound would point at this object after it is gone.
            if (FAILED(hr)) (void)created->Detach();
        }
        if (FAILED(hr)) {
            KX_ASSERT_FAILED();
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The script face of '%s' could not be made (0x%08x).\n",
                     m_name, static_cast<uint32_t>(hr));
            return hr;
        }
        // Kept only once Init has succeeded, so after a failure the next call tries again from the
        // start.
        m_spCOMObject = std::move(created);
    }
    return m_spCOMObject.CopyTo(face);
}

bool CKXAxObjectBase::AddError(std::u16string_view code, std::u16string_view text, bool append) {
    // Suppression is tested before the code, so even an empty code reports success while the list
    // is frozen.
    if (ErrorsSuppressed()) return true;
    if (code.empty()) return false;
    ErrorEntry entry{std::u16string(code), std::u16string(text)};
    if (append || m_errors.empty()) {
        m_errors.push_back(std::move(entry));
    } else {
        m_errors.insert(m_errors.begin(), std::move(entry));
    }
    return true;
}

bool CKXAxObjectBase::AddErrorMsg(std::u16string_view code, std::u16string_view parameter) {
    if (ErrorsSuppressed()) return true;
    if (code.empty()) return false;
    if (m_errors.empty()) return SetStatus(code, parameter);
    InsertError(code, parameter);
    return true;
}

bool CKXAxObjectBase::SetStatus(std::u16string_view status, std::u16string_view parameter) {
    if (ErrorsSuppressed()) return true;
    ClearErrors();
    if (status != u"OK") InsertError(status, parameter);
    return true;
}

void CKXAxObjectBase::InsertError(std::u16string_view code, std::u16string_view parameter) {
    if (ErrorsSuppressed()) return;
    m_errors.insert(m_errors.begin(), ErrorEntry{std::u16string(code), FormatErrorText(code, parameter)});
}

std::u16string CKXAxObjectBase::FormatErrorText(std::u16string_view code,
                                                std::u16string_view parameter) const {
    if (!m_pApp) return {};
    // Before the application has a locale it still has its own texts of its own messages: the error shows
    // one of them, or its code, never an empty box.
    std::u16string text;
    if (FAILED(m_pApp->GetLocalString(code, text))) {
        // A failed lookup is expected before the locale exists, and asserts only once there is
        // one.
        if (m_pApp->HasLocale()) KX_ASSERT_FAILED();
        text.clear();
    }
    if (text.empty()) return std::u16string(code);
    if (parameter.empty()) return text;
    // With the parameter abc the result is "abc": followed by the text, and "%1" is not replaced.
    if (code == kFormattedToStringCode) return u"\"" + std::u16string(parameter) + u"\": " + text;
    return ReplaceAll(text, u"%1", parameter);
}

bool CKXAxObjectBase::CopyErrors(const CKXAxObjectBase* other) {
    if (ErrorsSuppressed()) return true;
    // Copying from itself must stop here, as the clearing below would lose the entries. A null
    // source just leaves the list empty.
    if (other == this) return true;
    m_errors.clear();
    if (other) m_errors = other->m_errors;
    return true;
}

void CKXAxObjectBase::ClearErrors() {
    if (ErrorsSuppressed()) return;
    m_errors.clear();
}

std::u16string CKXAxObjectBase::GetErrorCode(int index) const {
    // The cast lets one comparison cover both ends: -1 becomes 4294967295, which is past the end
    // of the list.
    const auto at = static_cast<unsigned>(index);
    return at < m_errors.size() ? m_errors[at].code : std::u16string();
}

std::u16string CKXAxObjectBase::GetErrorMsg(int index) const {
    const auto at = static_cast<unsigned>(index);
    return at < m_errors.size() ? m_errors[at].text : std::u16string();
}

void CKXAxObjectBase::ProcessError() {
    if (ErrorsSuppressed() || m_errors.empty()) return;
    std::u16string message;
    for (size_t i = 0; i < m_errors.size(); ++i) {
        const ErrorEntry& entry = m_errors[i];
        // Assignment drops the text gathered from earlier entries, and the break ignores later
        // ones, so the first entry with this code wins wherever it stands.
        if (platform::ParseLeadingInt32(entry.code) == kExclusiveErrorCode) {
            message = entry.text;
            break;
        }
        // Two errors A and B give "[1] A" and "[2] B" on separate lines; a lone error gets no
        // number.
        if (m_errors.size() > 1) message += platform::Format(u"[%d] ", static_cast<int>(i + 1));
        message += entry.text;
        message += u'\n';
    }
    // A single entry with empty text leaves just the line break, which counts as no message.
    if (!message.empty() && message != u"\n") {
        if (m_pApp) (void)m_pApp->AlertMessage(message, 0);
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"%s", message);
    } else {
        KX_ASSERT_FAILED_MSG(u"Failed to retrieve error msg!");
    }
    // The list is emptied even when there was no application to show the message or no text to
    // show.
    m_errors.clear();
}
