/*
 * Checks the type library's ids and dispatch tables without creating an object. Interfaces() pairs
 * each listed interface with its id and, where it has one, its dispatch table, and the tests work
 * from that list. One test walks the tables for clashes between dispids and names, one compares
 * chosen members with their expected signatures, and one puts interface, library and class ids
 * into a single map to find duplicates. Nothing is discovered automatically: a new interface has
 * to be added to Interfaces() and a new class to the list in the last test before these checks
 * cover it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/iaxlog.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxbrisklist.h"
#include "foundation/typelib/ikxcodetect.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/ikxjgenctrl.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxnavctrl.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "foundation/typelib/ikxtreectrl.h"
#include "foundation/typelib/irpcconnect.h"
#include "foundation/typelib/popups.h"
#include "platform/base/text.h"

namespace {

using platform::DispatchKind;
using platform::DispatchMember;
using platform::DispatchTable;

// One row of the list that the tests share. The name only labels failures. The table is borrowed,
// not owned, so it must live as long as the list, which lasts until the process ends.
struct InterfaceEntry {
    std::string name;
    IID iid;
    const DispatchTable* table;  // null for custom interfaces
};

// Decides at compile time whether the interface has a dispatch table. The requires expression
// tests whether I::TypeInfo() is a valid call, and the branch not taken is discarded, so custom
// interfaces compile although they have no such member. TypeInfo() has to return a reference to a
// lasting object, because its address is stored.
template <typename I>
InterfaceEntry Entry(std::string name) {
    if constexpr (requires { I::TypeInfo(); }) {
        return {std::move(name), I::kIid, &I::TypeInfo()};
    } else {
        // The id is kept even without a table, so custom interfaces still take part in the check
        // for duplicate ids.
        return {std::move(name), I::kIid, nullptr};
    }
}

// Every interface of the type library, custom ones included.
const std::vector<InterfaceEntry>& Interfaces() {
    // Built on the first call and shared by the tests after that, so it does not depend on the
    // order in which globals of different source files are initialized.
    static const std::vector<InterfaceEntry> entries{
        Entry<IKXPropertySet>("IKXPropertySet"),
        Entry<IKXPropertySetScript>("IKXPropertySetScript"),
        Entry<IKXPropertySetInternalData>("IKXPropertySetInternalData"),
        Entry<IKXObjectBase>("IKXObjectBase"),
        Entry<IKXAutomation>("IKXAutomation"),
        Entry<IKXControlUI>("IKXControlUI"),
        Entry<IAxLocale>("IAxLocale"),
        Entry<IAxCurrData>("IAxCurrData"),
        Entry<IAxTimer>("IAxTimer"),
        Entry<IAxLog>("IAxLog"),
        Entry<IKXApp>("IKXApp"),
        Entry<IKXAppCC>("IKXAppCC"),
        Entry<IKXAppScript>("IKXAppScript"),
        Entry<IKXAppEvents>("IKXAppEvents"),
        Entry<IKXCAS>("IKXCAS"),
        Entry<IKXView>("IKXView"),
        Entry<IKXViewScript>("IKXViewScript"),
        Entry<IKXApplet>("IKXApplet"),
        Entry<IKXAppletCC>("IKXAppletCC"),
        Entry<IKXAppletScript>("IKXAppletScript"),
        Entry<IKXBusObjScript>("IKXBusObjScript"),
        Entry<IKXBusComp>("IKXBusComp"),
        Entry<IKXBusCompCC>("IKXBusCompCC"),
        Entry<IKXBusCompScript>("IKXBusCompScript"),
        Entry<IKXService>("IKXService"),
        Entry<IKXServiceScript>("IKXServiceScript"),
        Entry<IKXControl>("IKXControl"),
        Entry<IKXControlScript>("IKXControlScript"),
        Entry<IKXHTMLChart>("IKXHTMLChart"),
        Entry<IKXJavaAutomation>("IKXJavaAutomation"),
        Entry<IKXCustomControl>("IKXCustomControl"),
        Entry<IKXJGenCtrl>("IKXJGenCtrl"),
        Entry<IKXDatePopup>("IKXDatePopup"),
        Entry<IKXCalcPopup>("IKXCalcPopup"),
        Entry<IKXCurcyPopup>("IKXCurcyPopup"),
        Entry<IKXRTCAmbientProp>("IKXRTCAmbientProp"),
        Entry<IKXBriskList>("IKXBriskList"),
        Entry<IKXTreeCtrl>("IKXTreeCtrl"),
        Entry<IKXCommandManager>("IKXCommandManager"),
        Entry<IKXMenu>("IKXMenu"),
        Entry<IKXAppMenu>("IKXAppMenu"),
        Entry<IKXAppletMenu>("IKXAppletMenu"),
        Entry<IKXToolbar>("IKXToolbar"),
        Entry<IKXThreadBar>("IKXThreadBar"),
        Entry<IKXTaskPane>("IKXTaskPane"),
        Entry<IKXExtObject>("IKXExtObject"),
        Entry<IKXNavCtrl>("IKXNavCtrl"),
        Entry<IKXCoDetect>("IKXCoDetect"),
        Entry<Irpcconnect>("Irpcconnect"),
    };
    return entries;
}

// One dispid is one method, or one property with at most a get and a put of the same name; one name, in
// any letter case, is one dispid.
TEST(TypeLib, EveryDispatchTableHasOneMemberPerDispidAndName) {
    for (const InterfaceEntry& entry : Interfaces()) {
        // Custom interfaces have no dispids or member names to compare.
        if (!entry.table) continue;
        SCOPED_TRACE(entry.name);
        // Both maps start empty for each interface, because dispids and names need to be unique
        // only within one table. Dispid 1, for example, is SetCallbackInterface in IKXJGenCtrl and
        // CheckMultipleBrowser in IKXCoDetect, and shadow is 8 in IKXAppletScript but 4 in
        // IKXBusObjScript.
        std::map<DISPID, std::vector<const DispatchMember*>> byDispid;
        std::map<std::u16string, DISPID> byName;
        for (const DispatchMember& member : entry.table->Members()) {
            byDispid[member.dispid].push_back(&member);
            // emplace leaves an existing entry alone, so named->second is the dispid first seen
            // for this name. The get and put of one property pass because they share a dispid. If
            // Name had dispid 3 and NAME had 4, both would be stored as NAME, and the second would
            // fail by comparing 3 with 4.
            const auto [named, inserted] = byName.emplace(platform::ToUpper(member.name), member.dispid);
            EXPECT_EQ(named->second, member.dispid) << platform::ToUtf8(member.name) << " has two dispids";
            EXPECT_NE(member.call, nullptr);
        }
        for (const auto& [dispid, members] : byDispid) {
            // A dispid used once can be of any kind, such as a method or a property with only a
            // get or only a put.
            if (members.size() == 1) continue;
            // Three or more members can never be one get and one put. The assertion ends the whole
            // test, so interfaces further down the list are not looked at after such a failure.
            ASSERT_EQ(members.size(), 2u) << "dispid " << dispid;
            // Compared letter for letter, unlike the lookup by name above, so the get and the put
            // must also agree in case.
            EXPECT_EQ(members[0]->name, members[1]->name) << "dispid " << dispid;
            // A set ignores the order of the two members and merges equal kinds: two gets leave
            // one element and fail, and so does a method that shares its dispid with a property.
            const std::set<DispatchKind> kinds{members[0]->kind, members[1]->kind};
            EXPECT_EQ(kinds, (std::set{DispatchKind::PropertyGet, DispatchKind::PropertyPut}))
                << "dispid " << dispid;
        }
    }
}

TEST(TypeLib, SpotCheckedMembersCarryTheirDispidAndTypes) {
    // The expected signature of one member. For a property put, params holds the new value as its
    // single entry and result is VT_EMPTY.
    struct Case {
        const DispatchTable& table;
        std::u16string_view name;
        DispatchKind kind;
        DISPID dispid;
        std::vector<VARTYPE> params;
        VARTYPE result;
        // Optional parameters are listed in params as well: GotoView has four entries there, one
        // of them optional. Rows without this value expect none.
        uint8_t optional = 0;
    };
    // Dispids are written in hex or decimal and are signed, as AmbientDLControl with -5512 shows.
    // The order of the types in params matters, since the lists are compared element by element.
    const Case cases[] = {
        {IKXAppScript::TypeInfo(),
         u"GotoView",
         DispatchKind::Method,
         0x5,
         {VT_BSTR, VT_BSTR, VT_BSTR, VT_VARIANT},
         VT_BOOL,
         1},
        {IKXAppScript::TypeInfo(), u"ZORCount", DispatchKind::PropertyPut, 0x22, {VT_I4}, VT_EMPTY},
        {IKXAppScript::TypeInfo(),
         u"ShowModalDialog",
         DispatchKind::Method,
         0x2d,
         {VT_BSTR, VT_VARIANT, VT_VARIANT},
         VT_VARIANT},
        {IKXAppletScript::TypeInfo(), u"shadow", DispatchKind::PropertyPut, 8, {VT_VARIANT}, VT_EMPTY},
        {IKXBusObjScript::TypeInfo(), u"shadow", DispatchKind::PropertyPut, 4, {VT_DISPATCH}, VT_EMPTY},
        {IKXServiceScript::TypeInfo(),
         u"InvokeMethod",
         DispatchKind::Method,
         6,
         {VT_BSTR, VT_VARIANT},
         VT_DISPATCH},
        {IKXHTMLChart::TypeInfo(), u"jsObj", DispatchKind::PropertyGet, 2, {}, VT_DISPATCH},
        {IKXJGenCtrl::TypeInfo(),
         u"SetCallbackInterface",
         DispatchKind::Method,
         1,
         {VT_UNKNOWN, VT_I2},
         VT_EMPTY},
        {IKXJGenCtrl::TypeInfo(), u"DisplayText", DispatchKind::PropertyPut, 20, {VT_BSTR}, VT_EMPTY},
        {IKXDatePopup::TypeInfo(),
         u"GetProperty",
         DispatchKind::Method,
         7,
         {VT_BSTR, VT_VARIANT, VT_I2},
         VT_VARIANT},
        {IKXRTCAmbientProp::TypeInfo(), u"AmbientDLControl", DispatchKind::PropertyGet, -5512, {}, VT_I4},
        {IKXBriskList::TypeInfo(),
         u"AddColumn",
         DispatchKind::Method,
         0x1b,
         {VT_BSTR, VT_BSTR, VT_I4, VT_BSTR, VT_I4, VT_BSTR, VT_I4, VT_I4, VT_BSTR, VT_I4},
         VT_I4},
        {IKXBriskList::TypeInfo(), u"HasFocus", DispatchKind::PropertyPut, 0x3a, {VT_I4}, VT_EMPTY},
        {IKXTreeCtrl::TypeInfo(), u"AddCloseBitmap", DispatchKind::Method, 24, {VT_I2, VT_BSTR}, VT_EMPTY},
        {IKXCommandManager::TypeInfo(),
         u"PrepareLinkMenu",
         DispatchKind::Method,
         0x6f,
         {VT_BSTR, VT_BSTR, VT_BSTR},
         VT_DISPATCH,
         1},
        {IKXCommandManager::TypeInfo(), u"GetLastPaint", DispatchKind::Method, 0x386, {}, VT_R8},
        {IKXMenu::TypeInfo(),
         u"CreatePopupMenu",
         DispatchKind::Method,
         0x8,
         {VT_VARIANT, VT_BOOL},
         VT_EMPTY,
         1},
        {IKXToolbar::TypeInfo(), u"ShowMenu", DispatchKind::Method, 0x10, {VT_I2, VT_I2}, VT_EMPTY},
        {IKXThreadBar::TypeInfo(), u"UpdateThreadBar", DispatchKind::Method, 0x7, {}, VT_EMPTY},
        {IKXTaskPane::TypeInfo(), u"ShowPaneInfo", DispatchKind::Method, 0x15, {VT_BSTR}, VT_EMPTY},
        {IKXNavCtrl::TypeInfo(), u"selectState", DispatchKind::PropertyPut, 10, {VT_BSTR}, VT_EMPTY},
        {IKXCoDetect::TypeInfo(),
         u"CheckMultipleBrowser",
         DispatchKind::Method,
         1,
         {VT_BSTR, VT_BSTR},
         VT_BOOL},
        {Irpcconnect::TypeInfo(),
         u"OpenSession",
         DispatchKind::Method,
         5,
         {VT_BSTR, VT_BSTR, VT_BSTR},
         VT_I4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.name));
        // The search goes by name and kind together, because the get and the put of a property
        // share their name and dispid. The table test above allows at most one member for such a
        // pair, so running on after a match cannot change the result.
        const DispatchMember* found = nullptr;
        for (const DispatchMember& member : c.table.Members()) {
            if (member.name == c.name && member.kind == c.kind) found = &member;
        }
        // Has to be an assertion that stops, since the lines below dereference the pointer. The
        // cases after a missing member are then not checked.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->dispid, c.dispid);
        // Copied into a vector so that the table's sequence can be compared with the expected
        // list, in length as well as in content.
        EXPECT_EQ(std::vector<VARTYPE>(found->params.begin(), found->params.end()), c.params);
        EXPECT_EQ(found->result, c.result);
        EXPECT_EQ(found->optionalCount, c.optional);
    }
}

TEST(TypeLib, InterfaceAndClassIdsAreDistinct) {
    // One map serves all kinds of ids, so a class id that equals an interface id or the library id
    // is found too.
    std::map<GUID, std::string> owners;
    // Records the first owner of an id. emplace does not replace that owner, so a failure can name
    // both sides, and the check goes on to the next id.
    const auto claim = [&owners](const GUID& id, const std::string& name) {
        const auto [owner, inserted] = owners.emplace(id, name);
        EXPECT_TRUE(inserted) << name << " has the id of " << owner->second;
    };
    for (const InterfaceEntry& entry : Interfaces())
        claim(entry.iid, entry.name);
    claim(LIBID_KarvelAxClientLib, "LIBID_KarvelAxClientLib");

    // An empty ProgID marks a class that is listed without one, which is the case in five rows.
    const std::pair<CLSID, std::u16string_view> classes[] = {
        {CKXCoPropertySet::kClsid, CKXCoPropertySet::kProgId},
        {CLSID_CKXCoApp, PROGID_CKXCoApp},
        {CLSID_rpcconnect, {}},
        {CLSID_AxLocale, {}},
        {CLSID_AxCurrData, {}},
        {CLSID_AxTimer, {}},
        {CLSID_AxLog, {}},
        {CLSID_CKXCoView, PROGID_CKXCoView},
        {CLSID_CKXCoApplet, PROGID_CKXCoApplet},
        {CLSID_CKXCoListApplet, PROGID_CKXCoListApplet},
        {CLSID_CKXCoTreeApplet, PROGID_CKXCoTreeApplet},
        {CLSID_CKXCoPlaybarApplet, PROGID_CKXCoPlaybarApplet},
        {CLSID_CKXCoBusObj, PROGID_CKXCoBusObj},
        {CLSID_CKXCoBusComp, PROGID_CKXCoBusComp},
        {CLSID_CKXCoService, PROGID_CKXCoService},
        {CLSID_CKXCoControl, PROGID_CKXCoControl},
        {CLSID_CKXCoNavCtrl, PROGID_CKXCoNavCtrl},
        {CLSID_CKXCoPDQ, PROGID_CKXCoPDQ},
        {CLSID_CKXCoToggle, PROGID_CKXCoToggle},
        {CLSID_CKXCoHTMLChart, PROGID_CKXCoHTMLChart},
        {CLSID_CoJavaAutomation, PROGID_CoJavaAutomation},
        {CLSID_KXJGenCtrl, PROGID_KXJGenCtrl},
        {CLSID_KXCalcPopup, PROGID_KXCalcPopup},
        {CLSID_KXCurcyPopup, PROGID_KXCurcyPopup},
        {CLSID_KXDatePopup, PROGID_KXDatePopup},
        {CLSID_CKXCoRTCAmbientProp, PROGID_CKXCoRTCAmbientProp},
        {CLSID_KXBriskList, PROGID_KXBriskList},
        {CLSID_KXTreeCtrl, PROGID_KXTreeCtrl},
        {CLSID_CoCommandManager, PROGID_CoCommandManager},
        {CLSID_CKXCoMenu, PROGID_CKXCoMenu},
        {CLSID_CKXCoToolbar, PROGID_CKXCoToolbar},
        {CLSID_CKXCoThreadBar, PROGID_CKXCoThreadBar},
        {CLSID_KXCoTaskPane, PROGID_KXCoTaskPane},
        {CLSID_CKXCoUINavCtrl, PROGID_CKXCoUINavCtrl},
        {CLSID_CKXCoDetect, PROGID_CKXCoDetect},
    };
    std::set<std::u16string_view> progIds;
    for (const auto& [clsid, progId] : classes) {
        // A class without a ProgID appears in failure messages under its formatted GUID.
        const std::string name =
            progId.empty() ? platform::ToUtf8(platform::FormatGuid(clsid)) : platform::ToUtf8(progId);
        claim(clsid, name);
        // Without this condition the second class that has no ProgID would be reported as a
        // duplicate of the first.
        if (!progId.empty()) {
            EXPECT_TRUE(progIds.insert(progId).second) << name;
        }
    }
}

}  // namespace
