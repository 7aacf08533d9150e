// The UI property set shared between browser processes through a named section: the first field control
// of a process either publishes the process's set or, in a process that has none, takes the published one.
#include <cstring>

#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/axprops.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "platform/kernel/last_error.h"

using namespace fieldctrl_detail;

namespace {

// ShareUIProperties takes the presence of the strip-text property as the sign that this process
// has a set of its own. With one, it opens the existing section or, for one browser version, has
// Publish write the set as zero-terminated UTF-16; without one, TakeOver decodes the section into
// CKXAxUIProperty. The open section is kept in both the control and Shared().
constexpr std::u16string_view kStripHtmlKey = u"RTCStripHTML";
constexpr std::u16string_view kDefaultStripText = u"UIF_Remove HTML formatting";
constexpr int kSharingBrowserVersion = 8;

void Publish(std::shared_ptr<platform::FileMapping>& mapping) {
    CKXAxPropertySet set;
    CKXAxUIProperty::Position position = CKXAxUIProperty::GetFirstProperty();
    for (size_t i = 0; i < CKXAxUIProperty::GetCount(); ++i) {
        std::u16string name;
        std::u16string value;
        CKXAxUIProperty::GetNextProperty(position, name, value);
        set.SetProperty(name, value);
    }
    std::u16string text;
    if (!set.EncodeAsString(text, false)) return;
    // Two bytes per UTF-16 unit plus a two-byte terminator: 10 units need 22 bytes.
    const size_t size = 2 * text.size() + 2;
    mapping = platform::FileMapping::Create(kSharedUIPropertyMapping, size);
    // Another process may create the section between the caller's Open and this Create; its
    // contents are then left alone, while mapping stays set for the caller to keep.
    if (!mapping || platform::GetLastError() == ERROR_ALREADY_EXISTS) return;
    std::span<std::byte> view = mapping->View();
    std::memset(view.data(), 0, view.size());
    std::memcpy(view.data(), text.c_str(), std::min(view.size(), size));
    Shared().sharedSetHandled = true;
    Shared().sharedSetSize = size;
}

void TakeOver(const std::shared_ptr<platform::FileMapping>& mapping) {
    std::span<const std::byte> view = mapping->View();
    std::u16string text;
    // The bound i + 1 skips an odd last byte, and the end of the view stops the scan if there is
    // no terminator.
    for (size_t i = 0; i + 1 < view.size(); i += 2) {
        char16_t c;
        std::memcpy(&c, view.data() + i, sizeof c);
        if (c == u'\0') break;
        text.push_back(c);
    }
    CKXAxPropertySet set;
    if (set.DecodeFromString(text)) {
        CKXAxPropertySet::Position position{};
        std::u16string name;
        std::u16string value;
        for (bool first = true; set.GetNextProperty(first, name, value, position); first = false)
            CKXAxUIProperty::SetProperty(name, value);
    }
    // Set even when decoding fails.
    Shared().sharedSetHandled = true;
}

}  // namespace

void CKXJGenCtrl::ShareUIProperties() {
    std::u16string strip;
    if (CKXAxUIProperty::GetProperty(kStripHtmlKey, strip)) {
        m_stripConfirmText = strip;
        m_sharedMapping = platform::FileMapping::Open(kSharedUIPropertyMapping);
        if (!m_sharedMapping && CKXAxUtil::GetIEMajorVersion(Shared().userAgent) == kSharingBrowserVersion)
            Publish(m_sharedMapping);
        if (m_sharedMapping) Shared().sharedSection = m_sharedMapping;
        return;
    }
    m_stripConfirmText = kDefaultStripText;
    m_sharedMapping = platform::FileMapping::Open(kSharedUIPropertyMapping);
    if (!m_sharedMapping) return;
    Shared().sharedSection = m_sharedMapping;
    TakeOver(m_sharedMapping);
    // Read again because TakeOver may just have added the property.
    if (!CKXAxUIProperty::GetProperty(kStripHtmlKey, m_stripConfirmText))
        m_stripConfirmText = kDefaultStripText;
}
