// The field control in its page: the OBJECT element that hosts it (focused with the control, sized to a
// radio group, outlined around a highlighted check box), the user agent of the browser that shows it, and
// the container's in-place rectangles.
#include "fieldctrl/genctrl.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/page/html_dom.h"
#include "platform/ui/window.h"

namespace {

constexpr std::u16string_view kBorderSides[] = {u"border-left-width", u"border-right-width",
                                                u"border-top-width", u"border-bottom-width"};

}  // namespace

platform::ComPtr<IHTMLDocument2> CKXJGenCtrl::PageDocument() const {
    platform::ComPtr<IOleContainer> container;
    platform::ComPtr<IHTMLDocument2> document;
    if (!m_spClientSite || FAILED(m_spClientSite->GetContainer(container.Receive())) || !container ||
        FAILED(platform::QueryInterfaceTo(container.Get(), &document)))
        return {};
    return document;
}

std::u16string CKXJGenCtrl::GetUAStr() const { return SiteUserAgent(m_spClientSite.Get()); }

HRESULT CKXJGenCtrl::SetObjectRects(const RECT& position, const RECT& /*clip*/) {
    // The old browser places a right-to-left field that it paints itself on its own; its rectangles would
    // move such a field a second time.
    const std::u16string userAgent = GetUAStr();
    if (m_bRightToLeft && userAgent.find(u"MSIE ") != std::u16string::npos && !m_bPdqControl &&
        m_bMSFTPaintRequired)
        return S_OK;
    if (m_hWnd)
        platform::MoveWindow(m_hWnd, position.left, position.top, position.right - position.left,
                             position.bottom - position.top, true);
    return S_OK;
}

platform::ComPtr<IHTMLElement> CKXJGenCtrl::FindHostElement() {
    if (m_spHostElement) return m_spHostElement;
    platform::ComPtr<IHTMLDocument3> document;
    if (const platform::ComPtr<IHTMLDocument2> page = PageDocument(); !page || FAILED(page.As(&document)))
        return {};
    platform::ComPtr<IHTMLElementCollection> objects;
    int32_t count = 0;
    if (FAILED(document->getElementsByTagName(BSTR(u"OBJECT"), objects.Receive())) || !objects ||
        FAILED(objects->get_length(&count)))
        return {};
    IUnknown* self = GetUnknown();
    for (int32_t i = 0; i < count; ++i) {
        platform::ComPtr<IDispatch> item;
        platform::ComPtr<IHTMLObjectElement> element;
        if (FAILED(objects->item(VARIANT(i), VARIANT(), item.Receive())) || !item ||
            FAILED(item.As(&element))) {
            KX_ASSERT_FAILED();
            return {};
        }
        platform::ComPtr<IDispatch> hosted;
        platform::ComPtr<IUnknown> identity;
        if (SUCCEEDED(element->get_object(hosted.Receive())) && hosted && SUCCEEDED(hosted.As(&identity)) &&
            identity.Get() == self) {
            (void)item.As(&m_spHostElement);
            break;
        }
    }
    return m_spHostElement;
}

void CKXJGenCtrl::FocusHostElement() {
    platform::ComPtr<IHTMLElement2> host;
    if (const platform::ComPtr<IHTMLElement> element = FindHostElement();
        element && SUCCEEDED(element.As(&host)))
        (void)host->focus();
}

bool CKXJGenCtrl::FitHostHeight(int height) {
    const platform::ComPtr<IHTMLElement> host = FindHostElement();
    platform::ComPtr<IHTMLStyle> style;
    int32_t current = 0;
    if (!host || FAILED(host->get_style(style.Receive())) || !style ||
        FAILED(style->get_pixelHeight(&current)) || current == height)
        return false;
    return SUCCEEDED(style->put_pixelHeight(height));
}

void CKXJGenCtrl::ShowHighlightBorder() {
    const platform::ComPtr<IHTMLElement> host = FindHostElement();
    platform::ComPtr<IHTMLStyle> style;
    if (!host || FAILED(host->get_style(style.Receive())) || !style) return;
    const std::u16string color = platform::Format(u"#%02X%02X%02X", GetRValue(m_highlightColor),
                                                  GetGValue(m_highlightColor), GetBValue(m_highlightColor));
    BSTR drawn;
    const bool shown = SUCCEEDED(style->get_borderColor(&drawn)) &&
                       platform::ToUpper(drawn.Text()).find(color) != std::u16string::npos;
    // Each paint asks; the page changes (and lays itself out again) only when the answer changed. Only a
    // border this control drew goes again.
    if (m_bHighlighted) {
        VARIANT width;
        if (shown && SUCCEEDED(style->getAttribute(BSTR(kBorderSides[0]), 0, &width)) &&
            width.vt() == VT_BSTR && width.bstrVal().Text() == u"2 px")
            return;
        (void)style->put_border(BSTR(u"solid " + color));
    } else if (!shown) {
        return;
    }
    for (std::u16string_view side : kBorderSides)
        (void)style->setAttribute(BSTR(side), VARIANT(BSTR(m_bHighlighted ? u"2 px" : u"0 px")), 0);
}
