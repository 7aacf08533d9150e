// Session, cookies and request numbers: the session keys of every reply, the cookies written through the
// top document, the Pulo identifier of measured user actions, and the session values that navigated URLs
// and submitted forms carry.
#include "app/axapp.h"
#include "app/axappinternal.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxtimer.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

void CKXAxApp::ProcessSessionKeys(const CKXAxPropertySet& reply) {
    std::u16string value;
    if (reply.GetProperty(u"UC", value)) SetCookieStatus(value);

    if (reply.GetProperty(u"_sn", value)) {
        m_strSessionId = value;
        if (m_spTimer) (void)m_spTimer->SetSessionId(BSTR(value));
        // The tracer masks the session id in every line; it must know the new one.
        CKXClientTracer::GetInstance().SetSessionId(value);
    }

    if (reply.GetPropertyOrEmpty(u"ERR") == u"1") {
        m_bSessionOK = false;
        (void)AlertMessage(u"Session Warning: " + reply.GetPropertyOrEmpty(u"MSG"), 0);
        // The client frame reloads the start page, where the web engine shows its own end-of-session page.
        platform::ComPtr<IHTMLWindow2> clientFrame;
        if (CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), u"top._zorclient", clientFrame.Receive()) &&
            clientFrame)
            (void)NavigateToURL(m_strPageURL, clientFrame.Get());
    }
}

void CKXAxApp::SetCookieStatus(std::u16string_view status) {
    if (status == u"1") {
        m_bUseCookie = true;
    } else if (status == u"0") {
        m_bUseCookie = false;
    } else {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetCookieStatus - unknown string.");
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::SetCookieStatus - invalid status. Status must be 0 or 1");
        m_bUseCookie = false;
    }
}

bool CKXAxApp::SetNewCookie(std::u16string_view cookie) {
    KX_ASSERT(m_spTopDoc);
    if (!m_spTopDoc || FAILED(m_spTopDoc->put_cookie(BSTR(cookie)))) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::SetNewCookie - failed to set the cookie");
        return false;
    }
    return true;
}

void CKXAxApp::SetPuloIdActive(bool active) {
    std::u16string suffix;
    if (m_spTopDoc && m_bUseSecureCookie) {
        platform::ComPtr<IHTMLLocation> location;
        BSTR protocol;
        if (SUCCEEDED(m_spTopDoc->get_location(location.Receive())) && location &&
            SUCCEEDED(location->get_protocol(&protocol)) && platform::ToLower(protocol.Text()) == u"https:") {
            suffix = u";secure=yes";
        }
    }

    if (!m_bPuloIdActive && active) {
        (void)SetNewCookie(u"ZORUAID" + platform::Format(u"=%s%s", m_strPuloId, suffix));
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Set Pulo ID active");
    } else if (m_bPuloIdActive && !active) {
        (void)SetNewCookie(u"ZORUAID" + platform::Format(u"=%s%s", u"none", suffix));
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Set Pulo ID inactive");
    }
    m_bPuloIdActive = active;
}

HRESULT CKXAxApp::SetPuloId(std::u16string_view id) {
    const bool isNone = platform::EqualsNoCase(id, u"none");
    if (m_spCAS) {
        // The test tool gives each measured action its id; "none" leaves the measurement to it.
        if (isNone) return S_OK;
        m_strPuloId = id;
    } else {
        if (!isNone) {
            KX_ASSERT_FAILED_MSG(u"A value for PULO id has been given without CAS available");
            return S_OK;
        }
        if (!m_bPuloIdActive) return S_OK;
        // Without a test tool, the end of a measured action moves on to the next number.
        SetPuloIdActive(false);
        m_strPuloId = platform::ToU16(static_cast<int64_t>(axapp_detail::ReadDecimal(m_strPuloId)) + 1);
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Changed Pulo ID value to: [%s]", m_strPuloId);
    CKXClientTracer::GetInstance().SetIdText(m_strPuloId);
    if (m_spCAS) SetPuloIdActive(!m_strPuloId.empty());
    return S_OK;
}

void CKXAxApp::SetFormRequestCount(IHTMLFormElement* form) {
    if (!form) {
        KX_ASSERT_FAILED();
        return;
    }
    platform::ComPtr<IDispatch> element;
    if (FAILED(form->item(VARIANT(u"ZORC"), VARIANT(int32_t{0}), element.Receive())) || !element) return;
    platform::ComPtr<IHTMLInputElement> input;
    if (FAILED(element.As(&input))) {
        KX_ASSERT_FAILED_MSG(u"Unable to retrieve IHTMLInputHiddenElement");
        return;
    }
    if (FAILED(input->put_value(BSTR(m_strZORCount))))
        KX_ASSERT_FAILED_MSG(u"Unable to change value of ZORC");
}

std::u16string CKXAxApp::GetNavigationURL(std::u16string_view url) const {
    std::u16string target(url);
    if (!m_bUseCookie && !target.empty())
        CKXAxUtil::AddURLParam(target, m_strCookieName, m_strSessionId, false);
    if (target.find(u"ZORCmd=Logoff") == std::u16string::npos)
        CKXAxUtil::AddURLParam(target, u"KRN", m_strRequestNumber, true);
    return target;
}

bool CKXAxApp::NavigateToURL(std::u16string_view url, IHTMLWindow2* window) {
    std::u16string target = GetNavigationURL(url);
    if (target.find(u"RedirectToStart=1") != std::u16string::npos) {
        // The start page sends the user back to the host the window shows now.
        platform::ComPtr<IHTMLLocation> location;
        BSTR host;
        if (!window || FAILED(window->get_location(location.Receive())) || !location ||
            FAILED(location->get_host(&host))) {
            return false;
        }
        CKXAxUtil::AddURLParam(target, u"ZORHo", host.Text(), true);
    }
    return CKXAxUtil::ReplaceLocation(target, window);
}
