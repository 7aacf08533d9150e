/*
 * Fills a table kept by CKXAxObjectBase that leads from a face's class id to the function that
 * makes it. Client objects can then get a script face by class id alone, without their code
 * including the face classes, which depend on them.
 */
#include "faces/cofaces.h"

#include "faces/coappletbase.h"
#include "faces/cobuscomp.h"
#include "faces/cobusobj.h"
#include "faces/cocontrol.h"
#include "faces/colistapplet.h"
#include "faces/conavctrl.h"
#include "faces/copdq.h"
#include "faces/coservice.h"
#include "faces/cotoggle.h"
#include "faces/cotreeapplet.h"
#include "faces/coview.h"
#include "foundation/axobjectbase.h"
#include "foundation/typelib/classids.h"

namespace faces {

void RegisterScriptFaces() {
    // Both arguments of a call must name one class, as the pairing is what decides which face a
    // class id yields. A new face class needs its own call here as well as its include above.
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoView, &CKXCoView::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoApplet, &CKXCoApplet::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoListApplet, &CKXCoListApplet::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoTreeApplet, &CKXCoTreeApplet::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoBusObj, &CKXCoBusObj::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoBusComp, &CKXCoBusComp::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoService, &CKXCoService::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoControl, &CKXCoControl::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoNavCtrl, &CKXCoNavCtrl::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoPDQ, &CKXCoPDQ::CreateInstance);
    CKXAxObjectBase::SetScriptFaceCreator(CLSID_CKXCoToggle, &CKXCoToggle::CreateInstance);
}

}  // namespace faces
