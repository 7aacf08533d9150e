// The identities of the type library "KarvelAxClientLib": its own id and the class id and ProgID of each
// coclass. Classes are created by class id, through the platform's class registry or, for the script
// faces, the client objects' script-face factory, so a lower layer can create a higher layer's object
// knowing only these constants. Classes without a ProgID are created only from inside the framework and
// are never registered. The property set keeps its identity on its class (CKXCoPropertySet::kClsid), and
// the locale, its currency data, the timer and the client log keep theirs beside their interfaces.
#pragma once

#include <string_view>

#include "platform/com/guid.h"

// Gives each class its id, and all but one a ProgID, as constants worked out from text at compile
// time, so creating an object needs no parsing of ids at run time. Because they are inline, the
// source files that include the header share one object per name. An id and its ProgID are tied
// together here only by the shared ending of their names, so whatever registers a class has to
// pair them itself. The first constant identifies the library as a whole and is not an id to
// create an object from.
inline constexpr GUID LIBID_KarvelAxClientLib = platform::MakeGuid("{6898390C-F0C9-4E81-BFF0-382CE74B995D}");

// Application core.
inline constexpr CLSID CLSID_CKXCoApp = platform::MakeGuid("{CAFB0790-81AA-413E-8322-CFA47A23BAB0}");
// Reads as program, component and version, parted by dots: here Karvel, App and 1. The view points
// into a string literal, which lives for the whole run, so copies of it stay valid; its length
// leaves out the closing zero.
inline constexpr std::u16string_view PROGID_CKXCoApp = u"Karvel.App.1";
// The one class here with no ProgID beside it, so it can be reached only through this id and not
// by name.
inline constexpr CLSID CLSID_rpcconnect = platform::MakeGuid("{C18A080D-A7E6-452C-AD00-B4EE349262AB}");

// Script faces.
inline constexpr CLSID CLSID_CKXCoView = platform::MakeGuid("{C861F69D-F401-4A57-B60F-D0F850BBD572}");
inline constexpr std::u16string_view PROGID_CKXCoView = u"Karvel.View.1";
inline constexpr CLSID CLSID_CKXCoApplet = platform::MakeGuid("{5ABA710F-55CD-4E9E-BC48-12A28127077B}");
inline constexpr std::u16string_view PROGID_CKXCoApplet = u"Karvel.Applet.1";
// The list, tree and playbar applets have ids apart from the plain applet's, so a creator picks
// the kind of applet by the id it passes.
inline constexpr CLSID CLSID_CKXCoListApplet = platform::MakeGuid("{22F94AC1-1C86-41BE-A37A-5A336980E899}");
inline constexpr std::u16string_view PROGID_CKXCoListApplet = u"Karvel.ListApplet.1";
inline constexpr CLSID CLSID_CKXCoTreeApplet = platform::MakeGuid("{3DA5D38E-228D-48F4-9A11-B6D224B7B9F9}");
inline constexpr std::u16string_view PROGID_CKXCoTreeApplet = u"Karvel.TreeApplet.1";
inline constexpr CLSID CLSID_CKXCoPlaybarApplet =
    platform::MakeGuid("{72E7AA24-2BF9-4D6E-B64A-8D1FC64AE15D}");
inline constexpr std::u16string_view PROGID_CKXCoPlaybarApplet = u"Karvel.PlaybarApplet.1";
inline constexpr CLSID CLSID_CKXCoBusObj = platform::MakeGuid("{48BFF7E4-59F9-4D4E-A8BC-FF2751C18469}");
inline constexpr std::u16string_view PROGID_CKXCoBusObj = u"Karvel.BusObj.1";
inline constexpr CLSID CLSID_CKXCoBusComp = platform::MakeGuid("{41D71068-39E7-49C6-A98D-17735688BD36}");
inline constexpr std::u16string_view PROGID_CKXCoBusComp = u"Karvel.BusComp.1";
inline constexpr CLSID CLSID_CKXCoService = platform::MakeGuid("{0F3489F4-76BD-439C-AB15-1E62C70A40EC}");
inline constexpr std::u16string_view PROGID_CKXCoService = u"Karvel.Service.1";
inline constexpr CLSID CLSID_CKXCoControl = platform::MakeGuid("{C936F16F-013C-4895-B31F-6DF154E3BDFD}");
inline constexpr std::u16string_view PROGID_CKXCoControl = u"Karvel.Control.1";
inline constexpr CLSID CLSID_CKXCoNavCtrl = platform::MakeGuid("{BA32D191-6B8C-4505-89D6-89E60DECF0CE}");
// The program part is KarvelAxClient here and Karvel in the entries above. Both prefixes occur
// throughout the list, so a ProgID can't be built from the class name and has to be taken from its
// constant.
inline constexpr std::u16string_view PROGID_CKXCoNavCtrl = u"KarvelAxClient.NavCtrl.1";
inline constexpr CLSID CLSID_CKXCoPDQ = platform::MakeGuid("{A16EA695-D407-4FBE-A7AC-3705D50FBE8E}");
// Keeps the full class name as its middle part, where the entry above shortens CKXCoNavCtrl to
// NavCtrl.
inline constexpr std::u16string_view PROGID_CKXCoPDQ = u"KarvelAxClient.CKXCoPDQ.1";
inline constexpr CLSID CLSID_CKXCoToggle = platform::MakeGuid("{95604DD5-5CD6-4324-859A-69BF6E08BE3A}");
inline constexpr std::u16string_view PROGID_CKXCoToggle = u"KarvelAxClient.CKXCoToggle.1";
inline constexpr CLSID CLSID_CKXCoHTMLChart = platform::MakeGuid("{CB2F866B-12C5-44FC-AB9E-5A98EF426653}");
// Joins the short prefix to the full class name, a third pairing beside Karvel.View.1 and
// KarvelAxClient.CKXCoMenu.1.
inline constexpr std::u16string_view PROGID_CKXCoHTMLChart = u"Karvel.CKXCoHTMLChart.1";
inline constexpr CLSID CLSID_CoJavaAutomation = platform::MakeGuid("{5A622484-F0C1-4E18-9B79-FE259E4CA8E9}");
inline constexpr std::u16string_view PROGID_CoJavaAutomation = u"Karvel.JavaAutomation.1";

// Field controls and popups.
inline constexpr CLSID CLSID_KXJGenCtrl = platform::MakeGuid("{F3DF64D5-E140-4B4B-9083-54ABBF38C41F}");
// The public name differs from the class name: a caller that asks for GenControl gets the class
// KXJGenCtrl. The three popups below are renamed in the same way, for example KXCalcPopup to
// Calculator.
inline constexpr std::u16string_view PROGID_KXJGenCtrl = u"Karvel.GenControl.1";
inline constexpr CLSID CLSID_KXCalcPopup = platform::MakeGuid("{DE7876A9-AE94-49EE-9F76-243726867A45}");
inline constexpr std::u16string_view PROGID_KXCalcPopup = u"Karvel.Calculator.1";
inline constexpr CLSID CLSID_KXCurcyPopup = platform::MakeGuid("{EB988F62-76CD-4ACD-8502-1AEC7DE99598}");
inline constexpr std::u16string_view PROGID_KXCurcyPopup = u"Karvel.CurrencyControl.1";
inline constexpr CLSID CLSID_KXDatePopup = platform::MakeGuid("{9A6B03F6-7537-4513-A199-DAD12770E310}");
inline constexpr std::u16string_view PROGID_KXDatePopup = u"Karvel.DateControl.1";
inline constexpr CLSID CLSID_CKXCoRTCAmbientProp =
    platform::MakeGuid("{35D778B1-BEEB-450E-8F9A-7FA9D5C46BC3}");
inline constexpr std::u16string_view PROGID_CKXCoRTCAmbientProp = u"KarvelAxClient.CKXCoRTCAmbientProp.1";

// List and tree controls.
inline constexpr CLSID CLSID_KXBriskList = platform::MakeGuid("{FCC71F10-FEDE-448F-9F3A-CA753838C351}");
// Callers know this class as ListControl; the name KXBriskList never appears in the text they
// pass.
inline constexpr std::u16string_view PROGID_KXBriskList = u"Karvel.ListControl.1";
inline constexpr CLSID CLSID_KXTreeCtrl = platform::MakeGuid("{6A53E90E-CBCE-4104-BF07-C20C8E9D327E}");
inline constexpr std::u16string_view PROGID_KXTreeCtrl = u"Karvel.KXTreeCtrl.1";

// Commands, menus, toolbars and navigation.
inline constexpr CLSID CLSID_CoCommandManager = platform::MakeGuid("{DAC3E96D-77EC-466A-A4CA-C74197BB38B9}");
// Keeps the Co of the class name, while JavaAutomation above drops it, so a search by one spelling
// rule misses entries.
inline constexpr std::u16string_view PROGID_CoCommandManager = u"Karvel.CoCommandManager.1";
inline constexpr CLSID CLSID_CKXCoMenu = platform::MakeGuid("{E80EA6EC-654D-4164-A9BD-DC96C82FB078}");
inline constexpr std::u16string_view PROGID_CKXCoMenu = u"KarvelAxClient.CKXCoMenu.1";
inline constexpr CLSID CLSID_CKXCoToolbar = platform::MakeGuid("{2432C73E-EF58-489F-A1D3-A40701FF1101}");
inline constexpr std::u16string_view PROGID_CKXCoToolbar = u"KarvelAxClient.CKXCoToolbar.1";
inline constexpr CLSID CLSID_CKXCoThreadBar = platform::MakeGuid("{96E0517F-4751-47EB-AB35-C924DC309343}");
inline constexpr std::u16string_view PROGID_CKXCoThreadBar = u"Karvel.CKXCoThreadBar.1";
inline constexpr CLSID CLSID_KXCoTaskPane = platform::MakeGuid("{22C22F03-1A98-4C1B-8829-14AB584C93B5}");
inline constexpr std::u16string_view PROGID_KXCoTaskPane = u"Karvel.TaskPane.1";
inline constexpr CLSID CLSID_CKXCoUINavCtrl = platform::MakeGuid("{A0F063E8-D0D0-416E-B389-F5711C0CA844}");
inline constexpr std::u16string_view PROGID_CKXCoUINavCtrl = u"Karvel.CKXCoUINavCtrl.1";

// Browser environment check.
inline constexpr CLSID CLSID_CKXCoDetect = platform::MakeGuid("{644E0692-31FB-446D-8992-E1F814D83CBD}");
// Only the CKX is dropped here, which leaves CoDetect. Code that holds this text, such as a page,
// depends on its exact spelling, so a change here breaks it without any compile error.
inline constexpr std::u16string_view PROGID_CKXCoDetect = u"Karvel.CoDetect.1";
