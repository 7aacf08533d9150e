// The application's icon maps and hierarchy-bitmap maps: made from the object info's "il" and "hl"
// children and kept by name until a map of the same name replaces them.
#include <new>

#include "app/axapp.h"
#include "app/axiconmap.h"
#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/format.h"

// Defined where axiconmap.h is included, since delete needs the complete type to run the
// destructor.
void CKXAxIconMapDeleter::operator()(CKXAxIconMap* map) const { delete map; }

void CKXAxHierBitmapMapDeleter::operator()(CKXAxHierBitmapMap* map) const { delete map; }

// Builds the whole map locally and stores it last. Info of another type, or without an "n"
// property, returns before any stored map is touched.
void CKXAxApp::CreateIconMap(CKXAxPropertySet& info) {
    if (info.GetType() != u"il") {
        KX_ASSERT_FAILED_MSG(u"Wrong propSet type in CKXAxApp::CreateIconMap()!");
        return;
    }
    std::u16string name;
    if (!info.GetProperty(u"n", name)) return;

    // The old map goes before the new one is allocated, so if that allocation fails, no map is
    // left under this name.
    if (m_iconMapMap.Find(name)) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::CreateIconMap - Icon Map '%s' already exists.",
                 name);
        m_iconMapMap.Remove(name);
    }

    // The nothrow form returns null on failure instead of throwing, which the check below relies
    // on.
    std::unique_ptr<CKXAxIconMap, CKXAxIconMapDeleter> map(new (std::nothrow) CKXAxIconMap(name));
    if (!map) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::CreateIconMap - memory allocation for pIconMap failed.");
        return;
    }
    for (int i = 0; i < info.GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *info.GetConstChild(i);
        if (child.GetType() != u"i") {
            KX_ASSERT_FAILED_MSG(u"Invalid type in CKXAxApp::CreateIconMap()!");
            // One bad child costs only its own icon; the remaining children are still added.
            continue;
        }
        map->AddIcon(child.GetPropertyOrEmpty(u"n"), child.GetPropertyOrEmpty(u"ici"));
    }
    m_iconMapMap.Set(name, std::move(map));
}

// Follows the same steps as CreateIconMap, but does not check the type of the info itself.
void CKXAxApp::CreateHierBitMap(CKXAxPropertySet& info) {
    std::u16string name;
    if (!info.GetProperty(u"n", name)) return;

    if (m_hierBitmapMap.Find(name)) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"CKXAxApp::CreateIconMap - Icon Map '%s' already exists.", name));
        m_hierBitmapMap.Remove(name);
    }

    std::unique_ptr<CKXAxHierBitmapMap, CKXAxHierBitmapMapDeleter> map(new (std::nothrow)
                                                                           CKXAxHierBitmapMap(name));
    if (!map) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::CreateHierBitMap - memory allocation for pHierBitmap failed.");
        return;
    }
    for (int i = 0; i < info.GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *info.GetConstChild(i);
        // Children of other types are passed over without an assertion, unlike in CreateIconMap.
        if (child.GetType() == u"i")
            map->AddBitmap(child.GetPropertyOrEmpty(u"n"), child.GetPropertyOrEmpty(u"ici"));
    }
    m_hierBitmapMap.Set(name, std::move(map));
}

// Find yields the stored smart pointer, or null for an unknown name. The application keeps
// ownership, so the result must not be deleted, nor used after CreateIconMap replaces that name.
CKXAxIconMap* CKXAxApp::GetIconMap(std::u16string_view name) const {
    const auto* map = m_iconMapMap.Find(name);
    return map ? map->get() : nullptr;
}

// The same ownership rule holds here, with CreateHierBitMap doing the replacing.
CKXAxHierBitmapMap* CKXAxApp::GetHierBitmapMap(std::u16string_view name) const {
    const auto* map = m_hierBitmapMap.Find(name);
    return map ? map->get() : nullptr;
}
