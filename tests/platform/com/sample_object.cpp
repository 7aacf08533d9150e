/*
 * Ties the script names and ids of ISampleScript to its methods and defines Describe, which spells
 * out the arguments it received so that a test can read how dispatch converted or filled them in.
 */
#include "sample_object.h"

#include "platform/base/format.h"

namespace sample {

const platform::DispatchTable& ISampleScript::TypeInfo() {
    using I = ISampleScript;
    // Built on the first call and shared from then on. Both Label entries have id 0x8, and the
    // invoke flags choose between them.
    static const platform::DispatchTable table{
        platform::Method<&I::GetName>(u"GetName", 0x1),
        platform::Method<&I::Add>(u"Add", 0x2),
        platform::Method<&I::IsEven>(u"IsEven", 0x3),
        platform::Method<&I::Describe>(u"Describe", 0x4).Optional(2),
        platform::Method<&I::GetSelf>(u"GetSelf", 0x5),
        platform::Method<&I::Adopt>(u"Adopt", 0x6),
        platform::Method<&I::Fail>(u"Fail", 0x7),
        platform::PropGet<&I::get_Label>(u"Label", 0x8),
        platform::PropPut<&I::put_Label>(u"Label", 0x8),
    };
    return table;
}

// "text extra-type count", with "missing" for a left-out VARIANT.
HRESULT Sample::Describe(const BSTR& text, const VARIANT& extra, int16_t count, BSTR* description) {
    const std::u16string kind = extra.IsMissing() ? u"missing" : platform::Format(u"vt%d", extra.vt());
    *description = BSTR(platform::Format(u"%s %s %d", text.IsNull() ? u"(null)" : text.Text(), kind, count));
    return S_OK;
}

}  // namespace sample
