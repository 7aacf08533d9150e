// CKXCoRTCAmbientProp: the ambient-property object that the rich-text field hands to its hosted browser.
// Its one property, the download control, lets the browser show the edited text's pictures and videos while
// it runs no script, Java or ActiveX content and downloads no controls.
#pragma once

#include "foundation/typelib/popups.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"

class CKXCoRTCAmbientProp final
    : public platform::ComObject<CKXCoRTCAmbientProp, platform::DispatchImpl<IKXRTCAmbientProp>> {
public:
    // DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA | DLCTL_NO_RUNACTIVEXCTLS |
    // DLCTL_NO_DLACTIVEXCTLS; background sounds are not asked for.
    static constexpr int32_t kDownloadControl = 0x000007B0;

    HRESULT get_AmbientDLControl(int32_t* flags) override;

    static HRESULT CreateInstance(const IID& iid, void** object);

protected:
    HRESULT FinalConstruct() override;
    void FinalRelease() override;
};
