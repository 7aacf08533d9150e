// PENDING: stand-in bodies of the applet operations that the custom and Java-applet control file owns.
// Each reports that it is not built and binds nothing; each is replaced, and removed from here, when the
// file that owns it lands.
#include "foundation/ccf/ccfdbgp.h"
#include "views/axapplet.h"

// PENDING: custom controls stay unbound.
void CKXAxApplet::CreateCustomControl(CKXAxControl*) {
    KX_ASSERT_FAILED_MSG(u"CKXAxApplet::CreateCustomControl: custom controls are not built.");
}

// PENDING: Java controls stay unbound.
void CKXAxApplet::InitJavaControl(CKXAxControl*) {
    KX_ASSERT_FAILED_MSG(u"CKXAxApplet::InitJavaControl: Java controls are not built.");
}

bool CKXAxApplet::InitJavaApplet(std::u16string_view) {
    KX_ASSERT_FAILED_MSG(u"CKXAxApplet::InitJavaApplet: Java applets are not built.");
    return false;
}
