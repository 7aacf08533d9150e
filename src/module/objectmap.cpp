/*
 * Holds the constant table of the module's COM classes and the two lookups that turn a CLSID into
 * an object. Registration reads the rows for what it writes, while ClassObjects::Get and
 * MakeScriptFace read them for the creator to call. Get goes through a class object that it keeps
 * per row, under a mutex; MakeScriptFace calls the creator directly and keeps nothing. The order
 * of the rows matters: the object map is a prefix of the table, and a compile-time check ties that
 * boundary to each row's Creation value.
 */
#include "module/objectmap.h"

#include <array>

#include "app/coapp.h"
#include "commands/TaskPane.h"
#include "commands/axnavctrl.h"
#include "commands/cmdmgr.h"
#include "commands/comenu.h"
#include "commands/cothreadbar.h"
#include "commands/cotoolbar.h"
#include "envcheck/codetect.h"
#include "faces/coappletbase.h"
#include "faces/cobuscomp.h"
#include "faces/cobusobj.h"
#include "faces/cocontrol.h"
#include "faces/cohtmlchart.h"
#include "faces/cojavaautomation.h"
#include "faces/colistapplet.h"
#include "faces/conavctrl.h"
#include "faces/copdq.h"
#include "faces/coservice.h"
#include "faces/cotoggle.h"
#include "faces/cotreeapplet.h"
#include "faces/coview.h"
#include "fieldctrl/calcpop.h"
#include "fieldctrl/cortcambientprop.h"
#include "fieldctrl/curcypop.h"
#include "fieldctrl/datepop.h"
#include "fieldctrl/genctrl.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "lists/listctrl.h"
#include "lists/treectrl.h"

namespace {

using Kind = ControlKeys::Kind;

// Its version flag keeps the default of true, yet no Version key follows from it: AddControlKeys
// writes nothing for Kind::None.
constexpr ControlKeys kNotAControl{};

// Runs at compile time, so that the table below can stay constexpr. The miscStatus view is stored
// as given, which is fine for the string literals passed here but not for a temporary string.
constexpr ControlKeys Keys(Kind kind, bool insertable, uint16_t bitmapId, std::u16string_view miscStatus,
                           uint32_t oleMisc, bool version) {
    ControlKeys keys;
    keys.kind = kind;
    keys.insertable = insertable;
    keys.bitmapId = bitmapId;
    keys.miscStatus = miscStatus;
    keys.oleMisc = oleMisc;
    keys.version = version;
    return keys;
}

// The status appears twice in a row. With the text "%OLEMISC%" the number is what reaches the
// registry, as 132497 does for CoCommandManager; with the text written out, as "131473", the
// script ignores the number, so a change of status has to be made in both.
constexpr ControlKeys Control(uint16_t bitmapId, std::u16string_view miscStatus, uint32_t oleMisc) {
    return Keys(Kind::Control, false, bitmapId, miscStatus, oleMisc, true);
}

// Differs from Control by one key, Insertable, which AddControlKeys writes next to the Control
// key.
constexpr ControlKeys InsertableControl(uint16_t bitmapId, std::u16string_view miscStatus, uint32_t oleMisc) {
    return Keys(Kind::Control, true, bitmapId, miscStatus, oleMisc, true);
}

// The bitmap id, status text and status number are fillers here: AddControlKeys does not read them
// for this kind.
constexpr ControlKeys kVersionOnly = Keys(Kind::VersionOnly, false, 0, {}, 0, true);

// The cut between the rows that are registered and the two after them. A new registered class goes
// before the InsideOnly rows and raises this number. With a row too many the array does not
// compile; with a row too few the last element is value-initialized, gets Creation::ByClassObject
// and fails the static_assert below.
constexpr size_t kObjectMapSize = 27;

// The description texts are the registry's, misspellings included.
constexpr std::array<ObjectMapEntry, kObjectMapSize + 2> kClasses{{
    {u"CKXCoPropertySet", CKXCoPropertySet::kClsid, CKXCoPropertySet::kProgId, 117,
     CKXCoPropertySet::kDescription, true, kNotAControl, &IKXPropertySetScript::kIid, nullptr,
     Creation::FrameworkOnly},
    {u"CKXCoApp", CLSID_CKXCoApp, PROGID_CKXCoApp, 102, u"Karvel Client Applicaiton Class", true,
     kNotAControl, &IKXAppScript::kIid, &CKXCoApp::Create},
    {u"CoCommandManager", CLSID_CoCommandManager, PROGID_CoCommandManager, 304, u"CoCommandManager Class",
     true, Control(102, u"%OLEMISC%", 132497), &IKXCommandManager::kIid, CKXCoCommandManager::CreateInstance},
    {u"CKXCoApplet", CLSID_CKXCoApplet, PROGID_CKXCoApplet, 104, u"Karvel Client Applet Class", true,
     kNotAControl, &IKXAppletScript::kIid, CKXCoApplet::CreateInstance, Creation::ByClassObject, true},
    {u"CKXCoBusComp", CLSID_CKXCoBusComp, PROGID_CKXCoBusComp, 111, u"Karvel Client Business Component Class",
     true, kNotAControl, &IKXBusCompScript::kIid, CKXCoBusComp::CreateInstance, Creation::ByClassObject,
     true},
    {u"CKXCoBusObj", CLSID_CKXCoBusObj, PROGID_CKXCoBusObj, 110, u"Karvel Client Business Object Class", true,
     kNotAControl, &IKXBusObjScript::kIid, CKXCoBusObj::CreateInstance, Creation::ByClassObject, true},
    {u"CKXCoControl", CLSID_CKXCoControl, PROGID_CKXCoControl, 113, u"Karvel Client Control Class", true,
     kNotAControl, &IKXControlScript::kIid, CKXCoControl::CreateInstance, Creation::ByClassObject, true},
    {u"CKXCoNavCtrl", CLSID_CKXCoNavCtrl, PROGID_CKXCoNavCtrl, 114, u"Karvel Client Nav Control Class", true,
     kNotAControl, &IKXControlUI::kIid, CKXCoNavCtrl::CreateInstance, Creation::ByClassObject, true},
    {u"CKXCoPDQ", CLSID_CKXCoPDQ, PROGID_CKXCoPDQ, 153, u"CKXCoPDQ Class", true, kNotAControl,
     &IKXControlUI::kIid, CKXCoPDQ::CreateInstance, Creation::ByClassObject, true},
    {u"KXJGenCtrl", CLSID_KXJGenCtrl, PROGID_KXJGenCtrl, 109, u"Karvel Client Generic Control Class", false,
     Control(103, u"131473", 131473), &IKXJGenCtrl::kIid, CreateFieldControl},
    {u"CKXCoService", CLSID_CKXCoService, PROGID_CKXCoService, 112, u"Karvel Client Service Class", true,
     kNotAControl, &IKXServiceScript::kIid, CKXCoService::CreateInstance, Creation::ByClassObject, true},
    {u"CKXCoToggle", CLSID_CKXCoToggle, PROGID_CKXCoToggle, 180, u"CKXCoToggle Class", true, kNotAControl,
     &IKXControlUI::kIid, CKXCoToggle::CreateInstance, Creation::ByClassObject, true},
    {u"CKXCoView", CLSID_CKXCoView, PROGID_CKXCoView, 103, u"Karvel Client View Class", true, kNotAControl,
     &IKXViewScript::kIid, CKXCoView::CreateInstance, Creation::ByClassObject, true},
    {u"KXCalcPopup", CLSID_KXCalcPopup, PROGID_KXCalcPopup, 162, u"Karvel Client Calculator Control Class",
     false, InsertableControl(105, u"131473", 131473), &IKXCalcPopup::kIid, CreateCalcPopup},
    {u"CKXCoDetect", CLSID_CKXCoDetect, PROGID_CKXCoDetect, 311, u"CoDetect Class", true,
     Keys(Kind::MiscStatusAndVersion, false, 0, u"%OLEMISC%", 132497, true), &IKXCoDetect::kIid,
     CKXCoDetect::CreateInstance},
    {u"CoJavaAutomation", CLSID_CoJavaAutomation, PROGID_CoJavaAutomation, 177,
     u"Karvel Client Java Automation Class", true, kNotAControl, &IKXJavaAutomation::kIid,
     CoJavaAutomation::CreateInstance},
    {u"CKXCoRTCAmbientProp", CLSID_CKXCoRTCAmbientProp, PROGID_CKXCoRTCAmbientProp, 171,
     u"CKXCoRTCAmbientProp Class", true, kNotAControl, &IKXRTCAmbientProp::kIid,
     CKXCoRTCAmbientProp::CreateInstance},
    {u"KXCurcyPopup", CLSID_KXCurcyPopup, PROGID_KXCurcyPopup, 161, u"Karvel Client Currency Control Class",
     false, InsertableControl(109, u"131473", 131473), &IKXCurcyPopup::kIid, CreateCurcyPopup},
    {u"KXDatePopup", CLSID_KXDatePopup, PROGID_KXDatePopup, 118, u"Karvel Client Date Control Class", false,
     InsertableControl(107, u"131473", 131473), &IKXDatePopup::kIid, CreateDatePopup},
    {u"KXBriskList", CLSID_KXBriskList, PROGID_KXBriskList, 129, u"Karvel Client List Control Class", false,
     Control(101, u"131473", 131473), &IKXBriskList::kIid, CKXBriskList::CreateInstance},
    {u"KXTreeCtrl", CLSID_KXTreeCtrl, PROGID_KXTreeCtrl, 159, u"Karvel Client Tree Control Class", false,
     InsertableControl(108, u"131473", 131473), &IKXTreeCtrl::kIid, CKXTreeCtrl::CreateInstance},
    {u"CKXCoUINavCtrl", CLSID_CKXCoUINavCtrl, PROGID_CKXCoUINavCtrl, 160, u"CKXCoUINavCtrl Class", true,
     Control(102, u"%OLEMISC%", 131473), &IKXNavCtrl::kIid, CKXCoUINavCtrl::CreateInstance},
    {u"CKXCoHTMLChart", CLSID_CKXCoHTMLChart, PROGID_CKXCoHTMLChart, 307, u"Karvel HTML Chart Class", false,
     kVersionOnly, &IKXHTMLChart::kIid, CKXCoHTMLChart::CreateInstance},
    {u"CKXCoMenu", CLSID_CKXCoMenu, PROGID_CKXCoMenu, 306, u"Karvel Client Menu Class", false, kVersionOnly,
     &IKXMenu::kIid, CKXCoMenu::CreateInstance},
    {u"CKXCoThreadBar", CLSID_CKXCoThreadBar, PROGID_CKXCoThreadBar, 308, u"Karvel Threadbar Class", false,
     kVersionOnly, &IKXThreadBar::kIid, CKXCoThreadBar::CreateInstance},
    {u"CKXCoToolbar", CLSID_CKXCoToolbar, PROGID_CKXCoToolbar, 305, u"Karvel Client Toolbar Class", false,
     kVersionOnly, &IKXToolbar::kIid, CKXCoToolbar::CreateInstance},
    {u"KXCoTaskPane", CLSID_KXCoTaskPane, PROGID_KXCoTaskPane, 200, u"Karvel TaskPane Class", false,
     Keys(Kind::Control, true, 200, u"%OLEMISC%", 131473, false), &IKXTaskPane::kIid,
     KXCoTaskPane::CreateInstance},
    // Made only inside: the faces of list and tree applets.
    {u"CKXCoListApplet",
     CLSID_CKXCoListApplet,
     {},
     0,
     {},
     false,
     kNotAControl,
     &IKXAppletScript::kIid,
     CKXCoListApplet::CreateInstance,
     Creation::InsideOnly,
     true},
    {u"CKXCoTreeApplet",
     CLSID_CKXCoTreeApplet,
     {},
     0,
     {},
     false,
     kNotAControl,
     &IKXAppletScript::kIid,
     CKXCoTreeApplet::CreateInstance,
     Creation::InsideOnly,
     true},
}};

// Compares two facts for each row, its position and its Creation value, and both must agree. With
// a map of 27, row 26 must not be InsideOnly and row 27 must be. A row put on the wrong side thus
// stops the build instead of being registered, or left out, by mistake.
constexpr bool OnlyInsideAfterTheMap() {
    for (size_t i = 0; i < kClasses.size(); ++i) {
        if ((i >= kObjectMapSize) != (kClasses[i].creation == Creation::InsideOnly)) return false;
    }
    return true;
}
static_assert(OnlyInsideAfterTheMap(), "the rows made only inside follow the object map, and only they do");

}  // namespace

// Views the first 27 rows without copying them. The table has static storage, so the span stays
// valid after the call.
std::span<const ObjectMapEntry> KarvelObjectMap() { return std::span(kClasses).first(kObjectMapSize); }

// Includes the last two rows, which have an empty ProgID and script id 0. Code that writes a
// ClassScript per row has to take KarvelObjectMap instead.
std::span<const ObjectMapEntry> KarvelClasses() { return kClasses; }

// Searches the whole table rather than the object map, since the faces of list and tree applets
// lie behind the map. The result is cleared before the search, so a caller finds null there when
// no class fits.
HRESULT MakeScriptFace(const CLSID& clsid, const IID& iid, void** face) {
    if (!face) return E_POINTER;
    *face = nullptr;
    for (const ObjectMapEntry& entry : kClasses) {
        // All three conditions count: CKXCoApp has a creator but no scriptFace mark, so its CLSID
        // runs through the loop and ends in REGDB_E_CLASSNOTREG.
        if (entry.clsid == clsid && entry.scriptFace && entry.create) return entry.create(iid, face);
    }
    return REGDB_E_CLASSNOTREG;
}

// Gives every row an empty slot at the same index, so the row's position is the only link between
// a class and its factory. The span does not own the rows: they must outlive this object.
ClassObjects::ClassObjects(std::span<const ObjectMapEntry> map) : map_(map), factories_(map.size()) {}

// Finds the row by a linear search, creates its factory if the slot is still empty, and leaves the
// choice of interface to the factory's QueryInterface.
HRESULT ClassObjects::Get(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < map_.size(); ++i) {
        if (map_[i].clsid != clsid) continue;
        // The row for CKXCoPropertySet ends here: it is FrameworkOnly and has no creator.
        // InsideOnly is not tested, and such rows do have creators, so the map given to the
        // constructor must end before them.
        if (map_[i].creation == Creation::FrameworkOnly || !map_[i].create) break;
        // Without the lock, two threads asking for the same class for the first time could each
        // create a factory and write the slot at once. It is held through QueryInterface and is
        // not recursive, so nothing called below may come back into Get on the same thread.
        std::lock_guard lock(mutex_);
        if (!factories_[i]) factories_[i] = platform::ClassFactory::Create(map_[i].create);
        // The slot stays empty after a failed creation, so the next request tries again.
        if (!factories_[i]) return E_OUTOFMEMORY;
        // An interface the factory lacks gives the caller an error, but the factory stays in its
        // slot for later requests.
        return factories_[i]->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
