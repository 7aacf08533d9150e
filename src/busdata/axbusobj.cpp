/*
 * Builds a business object from property-set trees and keeps its components in one owning array
 * that lookups, enumeration, reset and the state dump all walk in insertion order. Object info
 * fixes the zone first, then each child either creates a component, which enters the array through
 * AddBusComp, or goes to an existing one found by its id. Searches are linear and return plain
 * pointers that stay owned by the array until RemoveBusComp hands one out.
 */
#include "busdata/axbusobj.h"

#include <algorithm>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "busdata/axbuscomp.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/classids.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

CKXAxBusObj::CKXAxBusObj(CKXAxApp& app) : IAxBusObj(&app), m_pAxApp(&app) {}

CKXAxBusObj::~CKXAxBusObj() {
    // The view holds a plain pointer back to this object, so it is unlinked first, before any
    // component goes away.
    if (m_pView) m_pView->SetBusObj(nullptr);
    // Resetting slot by slot fixes the deletion order to the array order; clear() alone would
    // leave that order to the library.
    for (std::unique_ptr<CKXAxBusComp>& busComp : m_busCompArray)
        busComp.reset();
    m_busCompArray.clear();
}

HRESULT CKXAxBusObj::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoBusObj, face);
}

void CKXAxBusObj::ProcessObjectInfo(CKXAxPropertySet& info) {
    if (info.GetType() != u"boi") {
        KX_ASSERT_FAILED_MSG(u"CKXAxBusObj::ProcessObjectInfo - the object info is not of type \"boi\".");
        return;
    }
    const std::u16string zone = info.GetValue();
    // The first object info to arrive sets the zone. From then on info for a different zone is
    // dropped whole, before the name or a component is touched.
    if (m_zone.empty()) {
        m_zone = zone;
    } else if (m_zone != zone) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"CKXAxBusObj::ProcessObjectInfo - the object info of zone '%s' came to zone '%s'.", zone,
            m_zone));
        return;
    }
    std::u16string name;
    // Info without "n" keeps the name that an earlier one set.
    if (info.GetProperty(u"n", name)) m_name = name;

    for (int i = 0; i < info.GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *info.GetConstChild(i);
        const std::u16string type = child.GetType();
        if (type == u"nbc") {
            // The component knows its business object before it reads its object info, so that it finds
            // a parent created before it.
            auto busComp = std::make_unique<CKXAxBusComp>(*m_pAxApp);
            busComp->SetBusObj(this);
            // A wrong count is reported but does not stop creation: with none the component is
            // added without info, with two or more just the first is read.
            if (child.GetChildCount() != 1)
                KX_ASSERT_FAILED_MSG(
                    platform::Format(u"CKXAxBusObj::ProcessObjectInfo - a new BC comes with %d object infos.",
                                     child.GetChildCount()));
            if (child.GetChildCount() >= 1) busComp->ProcessObjectInfo(*child.GetConstChild(0));
            // The component joins the array after reading its info, so a search made during that
            // reading finds the components created earlier and not the new one itself.
            AddBusComp(std::move(busComp));
        } else if (type == u"bci") {
            const std::u16string id = child.GetValue();
            CKXAxBusComp* busComp = nullptr;
            // An empty id is refused before the search, because it would match a component whose
            // own id is empty.
            if (!id.empty() && GetBusCompByVarName(id, busComp)) {
                busComp->ProcessObjectInfo(child);
            } else {
                KX_ASSERT_FAILED_MSG(
                    platform::Format(u"Failed to find BusComp '%s' in BusObj '%s'.", id, m_name));
            }
        } else {
            KX_ASSERT_FAILED_MSG(platform::Format(
                u"CKXAxBusObj::ProcessObjectInfo - unknown object info '%s' skipped.", type));
        }
    }
}

bool CKXAxBusObj::GetBusCompByName(std::u16string_view name, CKXAxBusComp*& busComp) const {
    for (const auto& candidate : m_busCompArray) {
        if (candidate->GetName() == name) {
            busComp = candidate.get();
            return true;
        }
    }
    return false;
}

bool CKXAxBusObj::GetBusCompByVarName(std::u16string_view id, CKXAxBusComp*& busComp) const {
    for (const auto& candidate : m_busCompArray) {
        if (candidate->GetVarName() == id) {
            busComp = candidate.get();
            return true;
        }
    }
    return false;
}

IAxBusComp* CKXAxBusObj::GetBusCompByVarName(std::u16string_view id) {
    CKXAxBusComp* busComp = nullptr;
    return GetBusCompByVarName(id, busComp) ? busComp : nullptr;
}

// The cursor is a member, so one walk can run at a time. With two components, a call with `first`
// true yields index 0, the next calls with false yield index 1 and then null, and it stays null
// until a restart.
bool CKXAxBusObj::EnumBusComps(bool first, CKXAxBusComp*& busComp) {
    busComp = nullptr;
    if (first) m_busCompEnum = 0;
    if (m_busCompEnum >= m_busCompArray.size()) return false;
    busComp = m_busCompArray[m_busCompEnum++].get();
    return true;
}

void CKXAxBusObj::AddBusComp(std::unique_ptr<CKXAxBusComp> busComp) {
    if (!busComp) {
        KX_ASSERT_FAILED();
        return;
    }
    // Duplicates are detected by address, not by name or id, so two different components may share
    // a name; lookups then return the earlier one.
    const bool present = std::any_of(m_busCompArray.begin(), m_busCompArray.end(),
                                     [&busComp](const auto& owned) { return owned.get() == busComp.get(); });
    if (present) {
        // The array owns it already; this handle must not delete it a second time.
        (void)busComp.release();
    } else {
        busComp->SetBusObj(this);
        m_busCompArray.push_back(std::move(busComp));
    }
    ClearErrors();
}

std::unique_ptr<CKXAxBusComp> CKXAxBusObj::RemoveBusComp(CKXAxBusComp* busComp) {
    const auto found = std::find_if(m_busCompArray.begin(), m_busCompArray.end(),
                                    [busComp](const auto& owned) { return owned.get() == busComp; });
    if (found == m_busCompArray.end()) return nullptr;
    // Ownership leaves the slot before the erase, which would otherwise delete the component.
    // Later components move down one place and keep their order.
    std::unique_ptr<CKXAxBusComp> removed = std::move(*found);
    m_busCompArray.erase(found);
    return removed;
}

// Stops at the first component that fails: those before it are already reset, those after it are
// untouched, and the errors of this object are cleared only when all succeed.
bool CKXAxBusObj::ResetDynamicFlags() {
    for (const auto& busComp : m_busCompArray) {
        if (!busComp->ResetDynamicFlags()) {
            (void)CopyErrors(busComp.get());
            return false;
        }
    }
    ClearErrors();
    return true;
}

void CKXAxBusObj::SetShadow(IDispatch* shadow) {
    if (!shadow) {
        KX_ASSERT_FAILED_MSG(u"CKXAxBusObj::SetShadow - no shadow object.");
        return;
    }
    // A second call is reported, yet the new shadow still replaces the old one.
    if (m_spShadow) KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetShadow should not be called more than once");
    m_spShadow = shadow;
}

HRESULT CKXAxBusObj::GetShadow(IDispatch** shadow) {
    if (!shadow) return E_POINTER;
    return m_spShadow.CopyTo(shadow);
}

void CKXAxBusObj::DumpState(CKXAxPropertySet& row) {
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_name", m_name);
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_zone", m_zone);
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_zoneQuoted", m_zoneQuoted);
    CKXAxUtil::AddStateDumpMember(row, u"size_t", u"m_busCompEnum", platform::ToU16(m_busCompEnum));
    // The array row appears only when there are components; each gets a row under it, which the
    // component fills itself.
    if (!m_busCompArray.empty()) {
        CKXAxPropertySet* busComps =
            CKXAxUtil::AddStateDumpMember(row, u"CAtlArray<CKXAxBusComp*>", u"m_busCompArray", u"");
        for (const auto& busComp : m_busCompArray) {
            CKXAxPropertySet* busCompRow =
                CKXAxUtil::AddStateDumpMember(*busComps, u"CKXAxBusComp", busComp->GetName(), u"");
            (void)busComp->DumpState(*busCompRow);
        }
    }
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_zoneSingleQuoted", m_zoneSingleQuoted);
    // The view is dumped by name, and as an empty string when none is bound.
    CKXAxUtil::AddStateDumpMember(row, u"CKXAxView", u"m_pView",
                                  m_pView ? m_pView->GetName() : std::u16string());
}
