#include "module/objectmap.h"

#include <array>

namespace {

using platform::MakeGuid;
using Kind = ControlKeys::Kind;

constexpr ControlKeys kNotAControl{};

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

constexpr ControlKeys Control(uint16_t bitmapId, std::u16string_view miscStatus, uint32_t oleMisc) {
    return Keys(Kind::Control, false, bitmapId, miscStatus, oleMisc, true);
}

constexpr ControlKeys InsertableControl(uint16_t bitmapId, std::u16string_view miscStatus, uint32_t oleMisc) {
    return Keys(Kind::Control, true, bitmapId, miscStatus, oleMisc, true);
}

constexpr ControlKeys kVersionOnly = Keys(Kind::VersionOnly, false, 0, {}, 0, true);

// The description texts are the registry's, misspellings included.
constexpr std::array<ObjectMapEntry, 27> kObjectMap{{
    {u"CKXCoPropertySet", MakeGuid("{90A9CC02-8DCE-4F09-8E63-6D7F6AB4F960}"), u"Karvel.PropertySet.1", 117,
     u"Karvel Client PropertySet Class", true, kNotAControl, nullptr},  // only the client creates sets
    {u"CKXCoApp", MakeGuid("{CAFB0790-81AA-413E-8322-CFA47A23BAB0}"), u"Karvel.App.1", 102,
     u"Karvel Client Applicaiton Class", true, kNotAControl, nullptr},
    {u"CoCommandManager", MakeGuid("{DAC3E96D-77EC-466A-A4CA-C74197BB38B9}"), u"Karvel.CoCommandManager.1",
     304, u"CoCommandManager Class", true, Control(102, u"%OLEMISC%", 132497), nullptr},
    {u"CKXCoApplet", MakeGuid("{5ABA710F-55CD-4E9E-BC48-12A28127077B}"), u"Karvel.Applet.1", 104,
     u"Karvel Client Applet Class", true, kNotAControl, nullptr},
    {u"CKXCoBusComp", MakeGuid("{41D71068-39E7-49C6-A98D-17735688BD36}"), u"Karvel.BusComp.1", 111,
     u"Karvel Client Business Component Class", true, kNotAControl, nullptr},
    {u"CKXCoBusObj", MakeGuid("{48BFF7E4-59F9-4D4E-A8BC-FF2751C18469}"), u"Karvel.BusObj.1", 110,
     u"Karvel Client Business Object Class", true, kNotAControl, nullptr},
    {u"CKXCoControl", MakeGuid("{C936F16F-013C-4895-B31F-6DF154E3BDFD}"), u"Karvel.Control.1", 113,
     u"Karvel Client Control Class", true, kNotAControl, nullptr},
    {u"CKXCoNavCtrl", MakeGuid("{BA32D191-6B8C-4505-89D6-89E60DECF0CE}"), u"KarvelAxClient.NavCtrl.1", 114,
     u"Karvel Client Nav Control Class", true, kNotAControl, nullptr},
    {u"CKXCoPDQ", MakeGuid("{A16EA695-D407-4FBE-A7AC-3705D50FBE8E}"), u"KarvelAxClient.CKXCoPDQ.1", 153,
     u"CKXCoPDQ Class", true, kNotAControl, nullptr},
    {u"KXJGenCtrl", MakeGuid("{F3DF64D5-E140-4B4B-9083-54ABBF38C41F}"), u"Karvel.GenControl.1", 109,
     u"Karvel Client Generic Control Class", false, Control(103, u"131473", 131473), nullptr},
    {u"CKXCoService", MakeGuid("{0F3489F4-76BD-439C-AB15-1E62C70A40EC}"), u"Karvel.Service.1", 112,
     u"Karvel Client Service Class", true, kNotAControl, nullptr},
    {u"CKXCoToggle", MakeGuid("{95604DD5-5CD6-4324-859A-69BF6E08BE3A}"), u"KarvelAxClient.CKXCoToggle.1", 180,
     u"CKXCoToggle Class", true, kNotAControl, nullptr},
    {u"CKXCoView", MakeGuid("{C861F69D-F401-4A57-B60F-D0F850BBD572}"), u"Karvel.View.1", 103,
     u"Karvel Client View Class", true, kNotAControl, nullptr},
    {u"KXCalcPopup", MakeGuid("{DE7876A9-AE94-49EE-9F76-243726867A45}"), u"Karvel.Calculator.1", 162,
     u"Karvel Client Calculator Control Class", false, InsertableControl(105, u"131473", 131473), nullptr},
    {u"CKXCoDetect", MakeGuid("{644E0692-31FB-446D-8992-E1F814D83CBD}"), u"Karvel.CoDetect.1", 311,
     u"CoDetect Class", true, Keys(Kind::MiscStatusAndVersion, false, 0, u"%OLEMISC%", 132497, true),
     nullptr},
    {u"CoJavaAutomation", MakeGuid("{5A622484-F0C1-4E18-9B79-FE259E4CA8E9}"), u"Karvel.JavaAutomation.1", 177,
     u"Karvel Client Java Automation Class", true, kNotAControl, nullptr},
    {u"CKXCoRTCAmbientProp", MakeGuid("{35D778B1-BEEB-450E-8F9A-7FA9D5C46BC3}"),
     u"KarvelAxClient.CKXCoRTCAmbientProp.1", 171, u"CKXCoRTCAmbientProp Class", true, kNotAControl, nullptr},
    {u"KXCurcyPopup", MakeGuid("{EB988F62-76CD-4ACD-8502-1AEC7DE99598}"), u"Karvel.CurrencyControl.1", 161,
     u"Karvel Client Currency Control Class", false, InsertableControl(109, u"131473", 131473), nullptr},
    {u"KXDatePopup", MakeGuid("{9A6B03F6-7537-4513-A199-DAD12770E310}"), u"Karvel.DateControl.1", 118,
     u"Karvel Client Date Control Class", false, InsertableControl(107, u"131473", 131473), nullptr},
    {u"KXBriskList", MakeGuid("{FCC71F10-FEDE-448F-9F3A-CA753838C351}"), u"Karvel.ListControl.1", 129,
     u"Karvel Client List Control Class", false, Control(101, u"131473", 131473), nullptr},
    {u"KXTreeCtrl", MakeGuid("{6A53E90E-CBCE-4104-BF07-C20C8E9D327E}"), u"Karvel.KXTreeCtrl.1", 159,
     u"Karvel Client Tree Control Class", false, InsertableControl(108, u"131473", 131473), nullptr},
    {u"CKXCoUINavCtrl", MakeGuid("{A0F063E8-D0D0-416E-B389-F5711C0CA844}"), u"Karvel.CKXCoUINavCtrl.1", 160,
     u"CKXCoUINavCtrl Class", true, Control(102, u"%OLEMISC%", 131473), nullptr},
    {u"CKXCoHTMLChart", MakeGuid("{CB2F866B-12C5-44FC-AB9E-5A98EF426653}"), u"Karvel.CKXCoHTMLChart.1", 307,
     u"Karvel HTML Chart Class", false, kVersionOnly, nullptr},
    {u"CKXCoMenu", MakeGuid("{E80EA6EC-654D-4164-A9BD-DC96C82FB078}"), u"KarvelAxClient.CKXCoMenu.1", 306,
     u"Karvel Client Menu Class", false, kVersionOnly, nullptr},
    {u"CKXCoThreadBar", MakeGuid("{96E0517F-4751-47EB-AB35-C924DC309343}"), u"Karvel.CKXCoThreadBar.1", 308,
     u"Karvel Threadbar Class", false, kVersionOnly, nullptr},
    {u"CKXCoToolbar", MakeGuid("{2432C73E-EF58-489F-A1D3-A40701FF1101}"), u"KarvelAxClient.CKXCoToolbar.1",
     305, u"Karvel Client Toolbar Class", false, kVersionOnly, nullptr},
    {u"KXCoTaskPane", MakeGuid("{22C22F03-1A98-4C1B-8829-14AB584C93B5}"), u"Karvel.TaskPane.1", 200,
     u"Karvel TaskPane Class", false, Keys(Kind::Control, true, 200, u"%OLEMISC%", 131473, false), nullptr},
}};

}  // namespace

std::span<const ObjectMapEntry> KarvelObjectMap() { return kObjectMap; }

ClassObjects::ClassObjects(std::span<const ObjectMapEntry> map) : map_(map), factories_(map.size()) {}

HRESULT ClassObjects::Get(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < map_.size(); ++i) {
        if (map_[i].clsid != clsid) continue;
        if (!map_[i].create) break;
        std::lock_guard lock(mutex_);
        if (!factories_[i]) factories_[i] = platform::ClassFactory::Create(map_[i].create);
        if (!factories_[i]) return E_OUTOFMEMORY;
        return factories_[i]->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
