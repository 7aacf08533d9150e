// The list applet's saved column layout and its alpha tabs. The layout text ("pf" of the object info) is
// a head followed by one entry per column, "~" flag "|" name "|" width; the columns the list shows have
// the flag "0". It is applied when the list is bound, edited as the user moves and resizes columns, and
// sent back to be stored. The alpha tabs are a navigation control beside the list whose tab click runs
// "ExecuteAlphaTabQuery".
#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/axapp.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/base/text.h"
#include "views/axlistapplet.h"
#include "views/axview.h"

namespace {

// Each name serves twice in ReadAlphaTabStyles: as the style looked up under ".clsAlphaTab" and as
// the property name under which its value is put into the style set.
constexpr std::array<std::u16string_view, 7> kAlphaTabStyles = {u"AL-TAB-BACKGROUND-COLOR",
                                                                u"AL-TAB-BACKGROUND-COLOR-SELECTED",
                                                                u"AL-TAB-BACKGROUND-COLOR-MOUSE",
                                                                u"AL-TAB-FONT-FAMILY",
                                                                u"AL-TAB-FONT-SIZE",
                                                                u"AL-TAB-FONT-COLOR",
                                                                u"AL-TAB-FONT-COLOR-SELECTED"};

// One entry of the layout text: [start, end) from its "~" up to the next "~" or the end.
struct LayoutEntry {
    // Offsets into the text that was searched; they hold only until that text is edited.
    size_t start = 0;
    size_t end = 0;
};

// The n-th (1-based) entry beginning "~0", counted from the first "~".
std::optional<LayoutEntry> FindShownEntry(const std::u16string& text, int32_t n) {
    if (n < 1) return std::nullopt;
    int32_t count = 0;
    for (size_t at = text.find(u'~'); at != std::u16string::npos; at = text.find(u'~', at + 1)) {
        // An entry with another flag fails the first test and is not counted, so n is the column's
        // place among the shown ones. In "h~0|A|50~1|B|60~0|C|70", n = 2 skips B and yields [15,
        // 22), the entry of C.
        if (text.compare(at, 2, u"~0") != 0 || ++count < n) continue;
        const size_t next = text.find(u'~', at + 1);
        return LayoutEntry{at, next == std::u16string::npos ? text.size() : next};
    }
    return std::nullopt;
}

}  // namespace

// ----- Saved column layout -----

void CKXAxListApplet::ApplyListLayout() {
    // Whatever stands before the first "~" is the head and is skipped. Text without a "~" names no
    // columns, and every column keeps the number and width it has.
    const size_t first = m_listPrefString.find(u'~');
    if (first == std::u16string::npos) return;
    std::u16string_view rest = std::u16string_view(m_listPrefString).substr(first + 1);
    // The first column of each name, found once: the layout text may name many more columns than the
    // applet has.
    std::unordered_map<std::u16string, CKXAxControl*> byName;
    for (const auto& column : m_listColArray)
        byName.try_emplace(column->GetName(), column.get());
    // Counts the columns placed so far. It rises only when a shown entry names a column of this
    // applet, so the numbers given out have no gaps: with "~0|A|50~0|X|40~0|C|70" and no column X,
    // A becomes 1 and C becomes 2.
    int32_t counter = 0;
    while (!rest.empty() && static_cast<size_t>(counter) < m_listColArray.size()) {
        const size_t next = rest.find(u'~');
        const std::u16string_view entry = rest.substr(0, next);
        // The rest is cut before the entry is examined, so the skips below cannot loop on the same
        // entry. After the last entry it is empty, which ends the loop.
        rest = next == std::u16string_view::npos ? std::u16string_view() : rest.substr(next + 1);
        const size_t bar = entry.find(u'|');
        if (bar == std::u16string_view::npos || entry.substr(0, bar) != u"0") continue;
        const size_t secondBar = entry.find(u'|', bar + 1);
        const std::u16string_view name =
            entry.substr(bar + 1, secondBar == std::u16string_view::npos ? std::u16string_view::npos
                                                                         : secondBar - bar - 1);
        // An entry that ends after its name still places the column, with a width of 0.
        const int32_t width = secondBar == std::u16string_view::npos
                                  ? 0
                                  : platform::ParseLeadingInt32(entry.substr(secondBar + 1));
        if (const auto found = byName.find(std::u16string(name)); found != byName.end()) {
            found->second->m_HTMLWidth = width;
            found->second->m_colNum = ++counter;
        }
    }
    // A sticky column keeps its number, and the others make room for it. If the layout did not
    // name a sticky column numbered 2 and gave A, B and C the numbers 1, 2 and 3, then B moves to
    // 3 and C to 4.
    for (const auto& sticky : m_listColArray) {
        if (!sticky->m_bSticky) continue;
        for (const auto& other : m_listColArray) {
            if (!other->m_bSticky && other->m_colNum >= sticky->m_colNum) ++other->m_colNum;
        }
    }
}

// Moves a column within m_listColArray and renumbers those it passes, then makes the same move in
// the layout text. Both positions are 1-based and are checked before anything is touched, so a bad
// one throws with the array intact.
bool CKXAxListApplet::OnColumnReposition(int32_t from, int32_t to) {
    const auto count = static_cast<int32_t>(m_listColArray.size());
    if (from < 1 || from > count || to < 1 || to > count) throw platform::ComError(E_INVALIDARG);
    const auto fromIndex = static_cast<size_t>(from - 1);
    const auto toIndex = static_cast<size_t>(to - 1);
    // Taking the column out leaves an empty slot. The loops below shift the neighbours into it one
    // at a time until the empty slot is at the destination. Moving 2 to 4 in A, B, C, D puts C at
    // 2 and D at 3, then B at 4.
    std::unique_ptr<CKXAxControl> moved = std::move(m_listColArray[fromIndex]);
    if (from < to) {
        for (size_t i = fromIndex; i < toIndex; ++i) {
            m_listColArray[i] = std::move(m_listColArray[i + 1]);
            // The number is changed after the shift, when slot i already holds the neighbour that
            // moved down.
            --m_listColArray[i]->m_colNum;
        }
    } else {
        // With from equal to to this loop does not run, and the column goes back into its own
        // slot.
        for (size_t i = fromIndex; i > toIndex; --i) {
            m_listColArray[i] = std::move(m_listColArray[i - 1]);
            ++m_listColArray[i]->m_colNum;
        }
    }
    moved->m_colNum = to;
    m_listColArray[toIndex] = std::move(moved);
    SaveListLayout(kMoveChange, from, to);
    return true;
}

// Only the column number is passed on; UpdateLayoutColumnWidth asks the list control for the new
// width. The last argument has no use for a width change.
bool CKXAxListApplet::OnColumnResize(int32_t column) {
    SaveListLayout(kWidthChange, column, 0);
    return true;
}

// Edits the layout text first and then sends the whole of it, not just the change. An applet with
// no layout text has nothing to edit, and nothing is sent.
void CKXAxListApplet::SaveListLayout(LayoutChange kind, int32_t a, int32_t b) {
    if (m_listPrefString.empty()) return;
    if (kind == kWidthChange) {
        UpdateLayoutColumnWidth(a);
    } else {
        MoveLayoutColumn(a, b);
    }
    CKXAxPropertySet input;
    input.SetProperty(u"ZORUserPreference", m_listPrefString);
    input.SetProperty(u"ZORKeepContext", u"1");
    input.SetProperty(u"ZORDIC", u"1");
    // The reply and the outcome are not examined; the edited text stays in m_listPrefString even
    // if the request fails.
    CKXAxPropertySet reply;
    (void)SendInvokeMethod(u"SetListAppletLayout", input, reply);
}

void CKXAxListApplet::UpdateLayoutColumnWidth(int32_t column) {
    const std::optional<LayoutEntry> entry = FindShownEntry(m_listPrefString, column);
    if (!entry || !m_spList) return;
    const size_t firstBar = m_listPrefString.find(u'|', entry->start);
    // A missing first bar must be caught before the second search: npos + 1 wraps to 0 and would
    // start again at the head of the text. Both bars must also lie before the entry's end, or the
    // width of a later column would be overwritten.
    const size_t secondBar = firstBar == std::u16string::npos || firstBar >= entry->end
                                 ? std::u16string::npos
                                 : m_listPrefString.find(u'|', firstBar + 1);
    if (secondBar == std::u16string::npos || secondBar >= entry->end) return;
    int32_t width = 0;
    if (FAILED(m_spList->GetColumnWidth(column, &width))) return;
    // Everything from the second bar to the entry's end is replaced, so the new width may have
    // more or fewer digits: "~0|Name|50" with a width of 120 becomes "~0|Name|120".
    m_listPrefString.replace(secondBar + 1, entry->end - secondBar - 1, platform::ToU16(int64_t{width}));
}

// Positions count shown entries only; hidden ones in between keep their order. Each entry carries
// its own "~", so the pieces join without a separator. Moving 1 to 2 in "h~0|A|1~1|B|2~0|C|3"
// gives "h~1|B|2~0|C|3~0|A|1".
void CKXAxListApplet::MoveLayoutColumn(int32_t from, int32_t to) {
    // A reference to the member itself, so the new text is built apart and assigned only once both
    // entries' offsets are no longer needed.
    const std::u16string& text = m_listPrefString;
    const std::optional<LayoutEntry> moved = FindShownEntry(text, from);
    const std::optional<LayoutEntry> target = FindShownEntry(text, to);
    if (!moved || !target) return;
    const std::u16string entry = text.substr(moved->start, moved->end - moved->start);
    std::u16string result;
    if (from < to) {
        result = text.substr(0, moved->start) + text.substr(moved->end, target->end - moved->end) + entry +
                 text.substr(target->end);
    } else {
        result = text.substr(0, target->start) + entry +
                 text.substr(target->start, moved->start - target->start) + text.substr(moved->end);
    }
    m_listPrefString = std::move(result);
}

// ----- Frozen columns -----

std::u16string CKXAxListApplet::GetFrozenColumnName() const {
    // If the control leaves this at -1, the loop below does not run and no column counts as
    // frozen.
    int32_t firstScrollable = -1;
    int32_t lastInView = -1;
    if (!m_spList || FAILED(m_spList->GetVisibleCols(&firstScrollable, &lastInView))) return {};
    int32_t frozen = 0;
    // Frozen columns are the unbroken run of visible ones, from column 1, that come before the
    // first scrollable one. Columns scrolled out of view also come before it, but the visibility
    // test stops at them. With a first scrollable of 2 and columns 1 and 2 visible, the answer is
    // the name of column 2.
    while (frozen < firstScrollable && static_cast<size_t>(frozen) < m_listColArray.size()) {
        VARIANT_BOOL shown = VARIANT_FALSE;
        if (FAILED(m_spList->IsColumnVisible(frozen + 1, &shown)) || shown != VARIANT_TRUE) break;
        ++frozen;
    }
    const CKXAxControl* last = ColumnAt(frozen);
    return last ? last->GetName() : std::u16string();
}

void CKXAxListApplet::RememberFrozenColumns() {
    // A list that has not yet frozen what it was to freeze again still has that to restore.
    if (!m_spList || !m_frozenColumnToRestore.empty()) return;
    // The name is kept rather than the number, since moving columns changes their numbers. When
    // nothing is frozen, the empty name is passed on too.
    GetAxApp().SetListFrozenColumn(m_name, GetFrozenColumnName());
}

void CKXAxListApplet::RestoreFrozenColumns() {
    // The pending name is cleared whatever happens next, so the restore is tried once and
    // RememberFrozenColumns may record again.
    const std::u16string name = std::exchange(m_frozenColumnToRestore, std::u16string());
    const CKXAxControl* column = name.empty() ? nullptr : FindListColumn(name);
    VARIANT_BOOL done = VARIANT_FALSE;
    // The call is a toggle, so it is made only while nothing is frozen; otherwise it could release
    // columns instead of freezing them.
    if (column && m_spList && GetFrozenColumnName().empty())
        (void)m_spList->ToggleFrozenColumns(column->m_colNum, &done);
}

// ----- Alpha tabs -----

bool CKXAxListApplet::ProcessAlphaTabObjInfo(CKXAxPropertySet& info) {
    // Until InitAlphaTab has bound the control, the info waits here and is delivered there. A
    // second one arriving before that replaces the first.
    if (!m_spAlphaTab) {
        m_pPendingAlphaTabInfo = std::make_unique<CKXAxPropertySet>();
        m_pPendingAlphaTabInfo->MoveData(info);
        return true;
    }
    platform::ComPtr<IKXPropertySet> set;
    if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(info, set.Receive())) || !set) {
        KX_TRACE(
            TRACE_INFO, TRACE_AREA_OM,
            u"CKXAxListApplet::ProcessAlphaTabObjInfo Name[%s] Error in moving data into propSet in alphatab "
            u"ProcObjectInfo\n",
            m_name);
        KX_ASSERT_FAILED_MSG(u"Error when moving data into propSet in logical alphatab ProcessObjectInfo.");
        return false;
    }
    if (FAILED(m_spAlphaTab->ProcessObjectInfo(set.Get()))) {
        KX_TRACE(
            TRACE_INFO, TRACE_AREA_OM,
            u"CKXAxListApplet::ProcessAlphaTabObjInfo Name[%s] Error when sending Object Info to alphatab "
            u"control\n",
            m_name);
        KX_ASSERT_FAILED_MSG(u"Error when sending Object Info to alphatab control.");
        return false;
    }
    return true;
}

// Finds the control hosted in the page, then gives it this applet's COM face for its callbacks.
// InitAlphaTab needs this to succeed before it sends any data.
bool CKXAxListApplet::BindAlphaTabCtrl() {
    platform::ComPtr<IHTMLElement> element;
    if (!GetElementById(u"k_altb_" + m_id, element.Receive()) || !element) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxListApplet::BindAlphaTabCtrl Name[%s] Alphatab doesn't exist\n", m_name);
        return false;
    }
    // Only the kind of element is tested here; the hosted control is fetched from the element
    // itself below.
    if (!element.As<IHTMLObjectElement>()) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxListApplet::BindAlphaTabCtrl Name[%s] Error: QueryInterface(IHTMLObjectElement)\n",
                 m_name);
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IHTMLObjectElement)");
        return false;
    }
    m_spAlphaTab = GetHostedControl<IKXNavCtrl>(element.Get());
    if (!m_spAlphaTab) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxListApplet::BindAlphaTabCtrl Name[%s] Error: QueryInterface(IKXNavCtrl)\n", m_name);
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IKXNavCtrl)");
        return false;
    }
    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXControlUI> callback;
    if (FAILED(GetCOMObject(face.Receive())) || !face || FAILED(face.As(&callback)) || !callback ||
        FAILED(m_spAlphaTab->SetCallbackInterface(callback.Get()))) {
        // m_spAlphaTab being set is what marks the tab as bound. Clearing it keeps later object
        // info pending and lets InitAlphaTab try again.
        m_spAlphaTab.Reset();
        KX_ASSERT_FAILED_MSG(u"Failed to set the list applet's face as the alpha tab's callback.");
        return false;
    }
    if (GetAxApp().HasCAS()) {
        CKXAtlStringArray items;
        items.Add(u"k_altb_" + m_id);
        std::u16string properties;
        CKXAxUtil::EncodeStringArray(items, properties);
        platform::ComPtr<IKXAutomation> automation;
        platform::ComPtr<IDispatch> tabDispatch;
        if (FAILED(face.As(&automation)) ||
            FAILED(m_spAlphaTab->SetAlphaTabAutomationProp(automation.Get(), BSTR(properties))) ||
            FAILED(m_spAlphaTab.As(&tabDispatch)) ||
            FAILED(face->AddChild(OBJTYPE_ALPHATABCONTROL, BSTR(u"KarvAlphaTab"), tabDispatch.Get())))
            return false;
    }
    return true;
}

void CKXAxListApplet::ReadAlphaTabStyles(CKXAxPropertySet& styles) {
    // The flag is raised before the lookup, so the styles are looked up once even when none is
    // found. Empty values are left out of the set.
    if (m_bAlphaTabStyleRead) return;
    m_bAlphaTabStyleRead = true;
    styles.SetType(u"si");
    for (const std::u16string_view name : kAlphaTabStyles) {
        CKXAtlStringArray selector;
        selector.Add(u".clsAlphaTab");
        selector.Add(std::u16string(name));
        std::u16string value;
        if (CKXAxUIProperty::GetStyleProperty(selector, value) && !value.empty())
            styles.SetProperty(name, value);
    }
}

// The order matters: bind the control, initialize it with its styles and element id, then hand
// over the object info that arrived before it existed.
bool CKXAxListApplet::InitAlphaTab() {
    if (m_spAlphaTab) {
        KX_ASSERT_FAILED_MSG(u"Logical alphatab control initialized twice.");
        return true;
    }
    if (!BindAlphaTabCtrl()) return false;
    CKXAxPropertySet init(u"i");
    ReadAlphaTabStyles(m_alphaTabStyle);
    init.AddChild(m_alphaTabStyle);
    if (GetAxApp().HasCAS()) init.SetProperty(u"a", u"");
    init.SetProperty(u"hid", u"k_altb_" + m_id);
    // A failure to initialize is not reported, and the pending info is still delivered.
    platform::ComPtr<IKXPropertySet> initSet;
    if (SUCCEEDED(CKXCoPropertySet::MoveDataIntoNewCOM(init, initSet.Receive())) && initSet)
        (void)m_spAlphaTab->Initialize(initSet.Get());
    if (!m_pPendingAlphaTabInfo) return true;
    platform::ComPtr<IKXPropertySet> info;
    if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(*m_pPendingAlphaTabInfo, info.Receive())) || !info) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxListApplet::InitAlphaTab Name[%s] Error when moving data into propSet\n", m_name);
        KX_ASSERT_FAILED_MSG(u"Error when preparing property set for object info.");
        return false;
    }
    if (FAILED(m_spAlphaTab->ProcessObjectInfo(info.Get()))) {
        KX_TRACE(
            TRACE_INFO, TRACE_AREA_OM,
            u"CKXAxListApplet::InitAlphaTab Name[%s] Error processing object info for alphatab control\n",
            m_name);
        KX_ASSERT_FAILED_MSG(u"Error when processing object info for alphatab control.");
        return false;
    }
    // Dropped only after the control has accepted the info.
    m_pPendingAlphaTabInfo.reset();
    return true;
}

bool CKXAxListApplet::HandleAlphaTabClick(std::u16string_view tabId) {
    // The applet must be the view's active one before the query runs. If the view refuses, it
    // reports the error and no query is sent.
    if (m_pView && !m_pView->SetActiveApplet(this, false)) {
        m_pView->ProcessError();
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxListApplet::HandleAlphaTabClick Couldn't make this applet active!\n");
        return false;
    }
    if (!m_pAlphaTabMethodArgs) {
        KX_ASSERT_FAILED_MSG(u"The alpha tab has no query method arguments.");
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxListApplet::HandleAlphaTabClick AlphaTab Invoke method PS doesn't exist!\n");
        return false;
    }
    // The tab id goes into a copy, so the stored arguments stay as they were for the next click.
    CKXAxPropertySet input(*m_pAlphaTabMethodArgs);
    input.SetProperty(u"atid", tabId);
    return InvokeMethod(u"ExecuteAlphaTabQuery", input);
}
