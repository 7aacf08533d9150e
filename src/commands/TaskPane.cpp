// The task pane's object: its registration with the application, the object info that fills it, the
// task service it calls and its face for test tools.
#include "commands/TaskPane.h"

#include <algorithm>
#include <utility>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/ctrlutil.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"
#include "platform/page/html_dom.h"
#include "platform/ui/window.h"

namespace {

std::u16string TrimmedText(std::u16string_view text) {
    constexpr std::u16string_view kBlanks = u" \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    // A text of blanks alone ends here; below, both searches are sure to find a character. For "
    // ab " they give 2 and 3, so the length is 3 - 2 + 1 = 2.
    if (first == std::u16string_view::npos) return {};
    return std::u16string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

// Copies the properties into pairs in the order the set yields them, so that the callers' loops,
// one of which calls into the page, do not depend on the set while they run.
std::vector<std::pair<std::u16string, std::u16string>> Properties(const CKXAxPropertySet& set) {
    std::vector<std::pair<std::u16string, std::u16string>> properties;
    CKXAxPropertySet::Position position;
    std::u16string name;
    std::u16string value;
    for (bool more = set.GetNextProperty(true, name, value, position); more;
         more = set.GetNextProperty(false, name, value, position))
        properties.emplace_back(name, value);
    return properties;
}

// Accepts null and passes it on, so that lookups can be nested: a reply without a ResultSet also
// gives null for the Error inside it. The child still belongs to the set.
const CKXAxPropertySet* ChildOfType(const CKXAxPropertySet* set, std::u16string_view type) {
    const int index = set ? set->FindChildByType(type, 0) : -1;
    return index >= 0 ? set->GetConstChild(index) : nullptr;
}

// Decimal text as the pane reads it: an optional sign and the digits that follow; anything else is 0.
int ReadInt(const CKXAxPropertySet& set, std::u16string_view key) {
    const std::u16string text = TrimmedText(set.GetPropertyOrEmpty(key));
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ++at;
    int64_t value = 0;
    // The loop stops once the value reaches the limit, so the 64-bit sum cannot overflow:
    // "99999999999" stops at 9999999999 and is then cut to 2147483647. " -12x" reads as -12, and a
    // missing property as 0.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9' && value < 0x7FFFFFFF; ++at)
        value = value * 10 + (text[at] - u'0');
    value = std::min<int64_t>(value, 0x7FFFFFFF);
    return static_cast<int>(negative ? -value : value);
}

// Sizes are given relative to 9 points: "+2" is 11, "-3" is 6; anything else, or a size that is not
// above 0, is 9.
int FontSizeOf(std::u16string_view value) {
    constexpr int kDefault = 9;
    const std::u16string text = TrimmedText(value);
    if (text.empty() || (text[0] != u'+' && text[0] != u'-')) return kDefault;
    int number = 0;
    // Stopping at 1000 keeps the number below 10000, however many digits follow.
    for (size_t at = 1; at < text.size() && text[at] >= u'0' && text[at] <= u'9' && number < 1000; ++at)
        number = number * 10 + (text[at] - u'0');
    const int size = text[0] == u'+' ? kDefault + number : kDefault - number;
    // "-9" would give 0 and "-12" would give -3, so both fall back to 9. A sign without digits
    // gives 9 as well.
    return size > 0 ? size : kDefault;
}

// Knows capital letters only, so the caller must convert the text to upper case first. -1 marks a
// character that is no digit.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// "0xRRGGBB"; anything else keeps the link blue.
COLORREF PaneColorOf(std::u16string_view value) {
    // A COLORREF holds blue in the highest of its three colour bytes, so this is blue although the
    // same digits in the property's order would mean red.
    constexpr COLORREF kDefault = 0xFF0000;
    const std::u16string text = platform::ToUpper(TrimmedText(value));
    if (text.size() != 8 || !text.starts_with(u"0X")) return kDefault;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        // The digits begin after the "0X" prefix, and the length check above makes index 7 the
        // last one read. "0x3366CC" gives 51, 102 and 204.
        const int high = HexDigit(text[2 + 2 * i]);
        const int low = HexDigit(text[3 + 2 * i]);
        if (high < 0 || low < 0) return kDefault;
        parts[i] = high * 16 + low;
    }
    return RGB(parts[0], parts[1], parts[2]);
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && platform::ToUpper(a) == platform::ToUpper(b);
}

}  // namespace

// The local pointer keeps the new pane alive until QueryInterface has given the caller a reference
// of its own. If the interface is refused, the pane goes away with that pointer.
HRESULT KXCoTaskPane::CreateInstance(const IID& iid, void** object) {
    platform::ComPtr<KXCoTaskPane> pane;
    const HRESULT hr = platform::CreateComObject(&pane);
    if (FAILED(hr)) return hr;
    return pane->QueryInterface(iid, object);
}

KXCoTaskPane::KXCoTaskPane() { m_baseFont.lfWeight = FW_NORMAL; }

KXCoTaskPane::~KXCoTaskPane() {
    // The hook lets go of the tree before the window is destroyed, so that it is no longer
    // attached while the windows go down.
    m_treeHook.Attach(nullptr);
    DestroyObjectWindow();
}

// The result is the address InsertNode stored with the node. It points to an item owned by m_items
// and is valid only until ClearContent, so callers must not keep it across new object info.
const KXTaskItem* KXCoTaskPane::GetTaskItem(HTREEITEM item) const {
    if (!m_hWndTree || !item) return nullptr;
    TVITEM read;
    read.mask = TVIF_PARAM;
    read.hItem = item;
    if (!platform::TreeView_GetItem(m_hWndTree, &read)) return nullptr;
    return reinterpret_cast<const KXTaskItem*>(read.lParam);
}

// ----- Registration -----

HRESULT KXCoTaskPane::OnLoad(const BSTR& objectId) {
    platform::ComPtr<IKXExtObject> external;
    const HRESULT hr = QueryInterface(IKXExtObject::kIid, reinterpret_cast<void**>(external.Receive()));
    if (FAILED(hr)) {
        KX_ASSERT_FAILED_MSG(u"Error: Failed to get interface: IID_IKXExtObject!");
        return hr;
    }
    // Without an application the load still counts as a success, but nothing is registered and
    // m_objectId stays as it was.
    if (!m_spApp) {
        KX_ASSERT_FAILED_MSG(u"Error: m_spApp is NULL!");
        return S_OK;
    }
    // Kept for OnUnload, which has to name the same object when it takes the registration back.
    m_objectId = objectId.Text();
    const HRESULT registered = m_spApp->RegisterExtObject(objectId, external.Get());
    if (FAILED(registered)) KX_ASSERT_FAILED_MSG(u"Error: Failed to register external object!");
    return registered;
}

HRESULT KXCoTaskPane::OnUnload() {
    if (m_spApp) (void)m_spApp->UnregisterExtObject(BSTR(m_objectId));
    return S_OK;
}

HRESULT KXCoTaskPane::RecordEvent(const BSTR& /*eventName*/, const BSTR& /*arg*/) { return S_OK; }

HRESULT KXCoTaskPane::OnIdle() { return S_OK; }

HRESULT KXCoTaskPane::UpdateExtObjectInfo() {
    // The pane's page fetches its content anew.
    platform::ComPtr<IHTMLWindow2> window;
    // A pane without a document or window has nothing to refresh, and that is no failure.
    if (!m_spDocument2 || FAILED(m_spDocument2->get_parentWindow(window.Receive())) || !window) return S_OK;
    VARIANT result;
    (void)window->execScript(BSTR(u"ZORDoRefresh('');"), BSTR(u"JavaScript"), &result);
    return S_OK;
}

// ----- Object info -----

HRESULT KXCoTaskPane::ProcessObjectInfo(IKXPropertySet* info) {
    CKXAxPropertySet* data = info ? CKXCoPropertySet::GetDataFromCOM(info) : nullptr;
    if (!data) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    return ProcessInfo(*data);
}

// Empties what the last object info built. The tree's nodes go before m_items, because each node
// holds the address of an item there. m_activeChapter and m_chapterExpanded are left alone on
// purpose: SetCurrentTask compares the new chapter with the old one to decide which chapters stay
// open.
void KXCoTaskPane::ClearContent() {
    m_activeTaskName.clear();
    m_mode = ModeNothing;
    m_activeStep = -1;
    m_bChapterMode = false;
    m_hHotItem = nullptr;
    m_hKeyboardStartItem = nullptr;
    if (m_hWndTree) platform::TreeView_DeleteAllItems(m_hWndTree);
    m_items.clear();
    m_taskDisplayNames.clear();
    m_stepDisplayNames.clear();
}

HRESULT KXCoTaskPane::ProcessInfo(const CKXAxPropertySet& info) {
    // The old content goes first, so the tree shows this info alone. The children are then applied
    // in their order until one fails, and what the earlier ones built stays.
    ClearContent();
    HRESULT hr = S_OK;
    for (int i = 0; i < info.GetChildCount() && SUCCEEDED(hr); ++i) {
        const CKXAxPropertySet& child = *info.GetConstChild(i);
        const std::u16string& type = child.GetType();
        if (type == u"tlc") {
            hr = ApplyLocaleInfo(child);
        } else if (type == u"txu") {
            hr = SetLookAndFeel(child);
            // SetLookAndFeel only stores the values; this call puts the font to use.
            if (SUCCEEDED(hr)) ApplyFont();
        } else if (type == u"tct") {
            m_hHotItem = nullptr;
            hr = SetCurrentTask(child);
        } else if (type == u"ttx") {
            hr = SetTaskContext(child);
        } else if (type == u"ter") {
            hr = SetErrorMessage(child);
        } else {
            // An unknown type is reported but leaves the result untouched, so the children after
            // it are still applied.
            KX_ASSERT_FAILED_MSG(platform::Format(u"Error: Unknown type: %s of object property set.", type));
        }
    }
    // Done after a failure too, since the content was cleared and some nodes may already have been
    // inserted.
    m_bNeedsMeasuring = true;
    if (m_hWndTree) platform::InvalidateRect(m_hWndTree, nullptr, true);
    return hr;
}

HRESULT KXCoTaskPane::SetLocaleInfo(IKXPropertySet* locale) {
    CKXAxPropertySet* data = locale ? CKXCoPropertySet::GetDataFromCOM(locale) : nullptr;
    if (!data) {
        KX_ASSERT_FAILED_MSG(u"Error: ppsLocale is NULL.");
        return E_INVALIDARG;
    }
    return ApplyLocaleInfo(*data);
}

HRESULT KXCoTaskPane::ApplyLocaleInfo(const CKXAxPropertySet& locale) {
    // ProcessInfo comes here only with this type, but SetLocaleInfo passes on whatever set its
    // caller gave. A wrong type changes nothing and still returns S_OK.
    if (locale.GetType() != u"tlc") {
        KX_ASSERT_FAILED_MSG(u"Error: Invalid locale property set)");
        return S_OK;
    }
    if (!m_spDocument3) return S_OK;
    // Each property names an element of the pane's page and gives its inner HTML.
    for (const auto& [id, html] : Properties(locale)) {
        platform::ComPtr<IHTMLElement> element;
        if (SUCCEEDED(m_spDocument3->getElementById(BSTR(id), element.Receive())) && element)
            (void)element->put_innerHTML(BSTR(html));
    }
    // The right-to-left pass follows the texts, because the inner HTML just written may bring
    // table cells of its own.
    if (!IsInRTLMode(m_spClientSite.Get())) return S_OK;
    platform::ComPtr<IHTMLElementCollection> cells;
    int32_t count = 0;
    if (FAILED(m_spDocument3->getElementsByTagName(BSTR(u"td"), cells.Receive())) || !cells ||
        FAILED(cells->get_length(&count)))
        return S_OK;
    for (int32_t i = 0; i < count; ++i) {
        platform::ComPtr<IDispatch> item;
        platform::ComPtr<IHTMLElement> cell;
        if (FAILED(cells->item(VARIANT(i), VARIANT(i), item.Receive())) || !item || FAILED(item.As(&cell))) {
            KX_ASSERT_FAILED_MSG(u"Error: item()");
            continue;
        }
        BSTR className;
        // The class must be exactly this one. A cell already switched to "alignrtl" no longer
        // matches, so the pass can run again without effect on it.
        if (SUCCEEDED(cell->get_className(&className)) && className.Text() == u"aligndefault")
            (void)cell->put_className(BSTR(u"alignrtl"));
    }
    return S_OK;
}

HRESULT KXCoTaskPane::SetLookAndFeel(const CKXAxPropertySet& look) {
    for (const auto& [name, value] : Properties(look)) {
        if (name == u"FontName") {
            m_fontName = value;
        } else if (name == u"FontSize") {
            // "+2" gives 11 here and 10 for the tasks. Without a FontSize property both sizes keep
            // their earlier values.
            m_fontSize = FontSizeOf(value);
            m_taskFontSize = m_fontSize - 1;
        } else if (name == u"TaskLinkColor") {
            m_crTaskLink = PaneColorOf(value);
        } else {
            KX_ASSERT_FAILED_MSG(platform::Format(u"Error: Unknown UI property %s of Task Pane.", name));
        }
    }
    return S_OK;
}

HTREEITEM KXCoTaskPane::InsertNode(HTREEITEM parent, KXTaskItem item) {
    if (!m_hWndTree) return nullptr;
    // The item moves to the heap so that its address stays the same while m_items grows; the tree
    // keeps that address as the node's lParam.
    auto owned = std::make_unique<KXTaskItem>(std::move(item));
    TVINSERTSTRUCT insert;
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = owned->text.c_str();
    insert.item.lParam = reinterpret_cast<LPARAM>(owned.get());
    const HTREEITEM node = platform::TreeView_InsertItem(m_hWndTree, &insert);
    // Only an inserted node's item is kept. After a failed insertion `owned` frees it on return,
    // and no node refers to it.
    if (node) m_items.push_back(std::move(owned));
    return node;
}

bool KXCoTaskPane::IsActiveStep(const KXTaskItem& item) const {
    if (item.type != TASKITEM_STEP || item.step != m_activeStep) return false;
    // Without chapter mode the steps carry chapter 0 whatever the active chapter is, so only the
    // step number is compared then.
    return !m_bChapterMode || item.chapter == m_activeChapter;
}

// At or before the last step that can no longer be revisited.
bool KXCoTaskPane::IsCompletedStep(const KXTaskItem& item) const {
    // With chapter 2 and step 3 as the mark, step 9 of chapter 1 and step 3 of chapter 2 are
    // completed, but step 4 of chapter 2 is not. The mark of -1 and -1 completes no step numbered
    // from 0 up.
    return item.type == TASKITEM_STEP && (item.chapter < m_disabledChapter ||
                                          (item.chapter == m_disabledChapter && item.step <= m_disabledStep));
}

HRESULT KXCoTaskPane::SetCurrentTask(const CKXAxPropertySet& task) {
    m_mode = ModeCurrentTask;
    m_disabledChapter = -1;
    m_disabledStep = -1;
    m_hKeyboardStartItem = nullptr;
    const int activeChapter = ReadInt(task, u"ace");
    // Must be worked out before the member is overwritten, which until then holds the chapter of
    // the previous task info.
    const bool activeChapterChanged = activeChapter != m_activeChapter;
    m_activeChapter = activeChapter;
    m_activeStep = ReadInt(task, u"ase");
    m_activeTaskName = task.GetPropertyOrEmpty(u"at");

    KXTaskItem title;
    title.type = TASKITEM_TITLE;
    title.text = task.GetPropertyOrEmpty(u"tdn");
    const HTREEITEM titleNode = InsertNode(nullptr, std::move(title));
    // Without a title node there is nothing to hang the steps on. This is also the way out when
    // the pane has no tree yet, as InsertNode then returns null.
    if (!titleNode) {
        KX_ASSERT_FAILED_MSG(u"Failed to insert task.");
        return E_FAIL;
    }
    // Chapters show as nodes of their own when there are several, or one with a name.
    const int chapters = task.GetChildCount();
    // Settled before any step is made, because the parent of the steps and IsActiveStep both
    // depend on it. A single chapter without a name gets no node, and its steps hang directly
    // under the title.
    m_bChapterMode =
        chapters > 1 || (chapters == 1 && !task.GetConstChild(0)->GetPropertyOrEmpty(u"cdn").empty());
    for (int p = 0; p < chapters; ++p) {
        const CKXAxPropertySet& chapter = *task.GetConstChild(p);
        HTREEITEM parent = titleNode;
        int sequence = 0;
        if (m_bChapterMode) {
            sequence = ReadInt(chapter, u"cs");
            KXTaskItem node;
            node.type = TASKITEM_CHAPTER;
            node.chapter = sequence;
            node.text = chapter.GetPropertyOrEmpty(u"cdn");
            parent = InsertNode(titleNode, std::move(node));
            if (!parent) {
                KX_ASSERT_FAILED_MSG(u"Error: Failed to create chapter node!");
                // The steps of a chapter that could not be inserted are left out with it; the
                // other chapters go on.
                continue;
            }
            // The list is indexed by the chapter's position in the reply, not by its sequence
            // number. It only grows here, so chapters already known keep their state over a
            // refresh and new ones start at 0.
            if (m_chapterExpanded.size() <= static_cast<size_t>(p)) m_chapterExpanded.resize(p + 1, 0);
        }
        for (int s = 0; s < chapter.GetChildCount(); ++s) {
            const CKXAxPropertySet& step = *chapter.GetConstChild(s);
            KXTaskItem node;
            node.type = TASKITEM_STEP;
            node.chapter = sequence;
            node.step = ReadInt(step, u"sn");
            node.text = step.GetPropertyOrEmpty(u"sdn");
            node.stepName = step.GetPropertyOrEmpty(u"stn");
            node.stepInstanceId = step.GetPropertyOrEmpty(u"sii");
            // Each disabled step overwrites the mark, so the last one in the reply stands, and
            // IsCompletedStep counts the steps before it as completed too.
            if (EqualsNoCase(step.GetPropertyOrEmpty(u"fn"), u"DISABLED")) {
                m_disabledChapter = node.chapter;
                m_disabledStep = node.step;
            }
            m_stepDisplayNames.push_back(node.text);
            const bool fastNavigated = m_bFastNavigated && node.stepInstanceId == m_stepInstanceId;
            // Both tests read the node and so must come before it is moved into InsertNode.
            const bool active = IsActiveStep(node);
            const HTREEITEM stepNode = InsertNode(parent, std::move(node));
            if (fastNavigated) {
                // The step reached by FastNavigate becomes the starting point for the keyboard.
                // The first match uses the flag up; until a step with that instance id arrives, it
                // stays set.
                m_hKeyboardStartItem = stepNode;
                m_bFastNavigated = false;
            } else if (active) {
                m_hKeyboardStartItem = stepNode;
            }
        }
        if (m_bChapterMode) {
            // When the active chapter changes, the remembered states are dropped and only the new
            // chapter opens: going from 0 to 2 opens the third one. Otherwise the chapters whose
            // entry is 1 are opened again as well.
            if (activeChapterChanged) m_chapterExpanded[static_cast<size_t>(p)] = 0;
            if (p == m_activeChapter || m_chapterExpanded[static_cast<size_t>(p)] == 1)
                platform::TreeView_Expand(m_hWndTree, parent, TVE_EXPAND);
        }
    }
    // Comes after the loop, because a tree node can be expanded only once it has children.
    platform::TreeView_Expand(m_hWndTree, titleNode, TVE_EXPAND);
    return S_OK;
}

HRESULT KXCoTaskPane::SetTaskContext(const CKXAxPropertySet& context) {
    // A task list ends the memory of open chapters, so the next current task starts with only its
    // active chapter open.
    m_chapterExpanded.clear();
    m_mode = ModeTaskList;
    if (context.GetChildCount() == 0) {
        KXTaskItem none;
        none.type = TASKITEM_NOTASK;
        platform::ComPtr<IAxLocale> locale;
        BSTR text;
        // If the application, the locale or the text cannot be had, the node is still inserted,
        // only without a text.
        if (m_spApp && SUCCEEDED(m_spApp->GetLocale(locale.Receive())) && locale &&
            SUCCEEDED(locale->GetLocalString(BSTR(u"IDS_ZOR_TASKPANE_NOTASKDEFINED"), &text)))
            none.text = text.Text();
        InsertNode(nullptr, std::move(none));
        return S_OK;
    }
    HTREEITEM firstGroup = nullptr;
    for (int g = 0; g < context.GetChildCount(); ++g) {
        const CKXAxPropertySet& group = *context.GetConstChild(g);
        KXTaskItem groupItem;
        groupItem.type = TASKITEM_GROUP;
        groupItem.text = group.GetPropertyOrEmpty(u"gdn");
        const HTREEITEM groupNode = InsertNode(nullptr, std::move(groupItem));
        if (!groupNode) {
            KX_ASSERT_FAILED_MSG(u"Failed to insert task.");
            // A group that could not be inserted is skipped together with its tasks.
            continue;
        }
        if (!firstGroup) firstGroup = groupNode;
        const std::u16string groupName = group.GetPropertyOrEmpty(u"gn");
        for (int t = 0; t < group.GetChildCount(); ++t) {
            const CKXAxPropertySet& task = *group.GetConstChild(t);
            KXTaskItem item;
            item.step = ReadInt(task, u"sn");
            item.name = task.GetPropertyOrEmpty(u"tn");
            item.group = groupName;
            item.text = task.GetPropertyOrEmpty(u"tdn");
            // Whatever is not marked "Task", an entry without a mark included, becomes a command.
            // Only tasks enter m_taskDisplayNames, so TaskCount and TaskList leave commands out.
            if (task.GetPropertyOrEmpty(u"tit") == u"Task") {
                item.type = TASKITEM_TASK;
                m_taskDisplayNames.push_back(item.text);
            } else {
                item.type = TASKITEM_COMMAND;
                item.command = task.GetPropertyOrEmpty(u"edc");
            }
            InsertNode(groupNode, std::move(item));
        }
        platform::TreeView_Expand(m_hWndTree, groupNode, TVE_EXPAND);
    }
    // Brings the start of the list back into view after the groups have been expanded.
    if (firstGroup) platform::TreeView_EnsureVisible(m_hWndTree, firstGroup);
    return S_OK;
}

HRESULT KXCoTaskPane::SetErrorMessage(const CKXAxPropertySet& error) {
    m_mode = ModeError;
    KXTaskItem item;
    item.type = TASKITEM_ERROR;
    // The message is the set's value, not one of its properties. It is decoded because the tree
    // shows plain text, where "&amp;" would appear as written.
    item.text = CKXAxUtil::HTMLDecode(error.GetValue());
    const HTREEITEM node = InsertNode(nullptr, std::move(item));
    if (node) platform::TreeView_EnsureVisible(m_hWndTree, node);
    return S_OK;
}

HRESULT KXCoTaskPane::ShowPaneInfo(const BSTR& pane) {
    // This value is returned when there is no application; otherwise the assignments inside the
    // conditions below leave the code of the step that was reached last.
    HRESULT hr = E_FAIL;
    platform::ComPtr<IKXPropertySet> set;
    if (!m_spApp) {
        KX_ASSERT_FAILED_MSG(u"Error: m_spApp is NULL!");
    } else if (SUCCEEDED(hr = m_spApp->NewPropertySet(set.Receive())) && set &&
               SUCCEEDED(hr = set->DecodeFromString(pane))) {
        hr = ProcessObjectInfo(set.Get());
    }
    (void)HandleResize();
    return hr;
}

// ----- Running tasks and the task service -----

void KXCoTaskPane::Record(AUTO_REQID request,
                          const std::vector<std::pair<std::u16string, std::u16string>>& args) {
    VARIANT_BOOL recording = VARIANT_FALSE;
    // Recording never holds up the action itself: when it is off, or the application cannot be
    // asked, this returns silently and the caller goes on.
    if (!m_spApp || FAILED(m_spApp->IsRecording(&recording)) || recording != VARIANT_TRUE) return;
    platform::ComPtr<IKXPropertySet> set;
    if (FAILED(m_spApp->NewPropertySet(set.Receive())) || !set) return;
    for (const auto& [name, value] : args) {
        VARIANT_BOOL done = VARIANT_FALSE;
        (void)set->SetProperty(BSTR(name), BSTR(value), &done);
    }
    (void)m_spApp->FireRecorderEvent(request, static_cast<IKXAutomation*>(this), OBJTYPE_EXTOBJECT,
                                     set.Get());
}

HRESULT KXCoTaskPane::RunTaskItem(const KXTaskItem& item) {
    // Titles, chapters, steps, groups and messages cannot be run, and asking for it is no error.
    if (item.type != TASKITEM_TASK && item.type != TASKITEM_COMMAND) return S_OK;
    Record(REQID_TASKSTART, {{u"Current Task", item.name}, {u"Task Group", item.group}});
    // CallTaskUIService takes the names from these members. Once it runs, `item` must not be read
    // again, because object info arriving during the call may clear m_items, which owns the tree's
    // items.
    m_taskName = item.name;
    m_groupName = item.group;
    if (item.type == TASKITEM_TASK) return CallTaskUIService(u"StartTask");
    platform::ComPtr<IKXCommandManager> commands;
    if (!m_spApp || FAILED(m_spApp->GetCommandMgr(commands.Receive())) || !commands) return S_OK;
    VARIANT_BOOL invoked = VARIANT_FALSE;
    return commands->InvokeCommand(BSTR(item.command), &invoked);
}

HRESULT KXCoTaskPane::FastNavigate(const KXTaskItem& item) {
    m_stepName = item.stepName;
    m_stepInstanceId = item.stepInstanceId;
    // Set before the call, since the service may deliver new object info while it runs, and
    // SetCurrentTask then looks for the step with this instance id.
    m_bFastNavigated = true;
    return CallTaskUIService(u"FastNavigate");
}

HRESULT KXCoTaskPane::HandleClose() {
    Record(REQID_TASKCLOSE, {});
    return CallTaskUIService(u"ToggleTaskPane");
}

HRESULT KXCoTaskPane::HandleGotoInbox() {
    Record(REQID_TASKGOTOINBOX, {});
    return CallTaskUIService(u"GoToInbox");
}

HRESULT KXCoTaskPane::CallTaskUIService(std::u16string_view method) {
    // The service's request may bring object info, a navigation or the pane's page going away.
    const platform::CallHold hold(this);
    // The local reference keeps the application usable to the end of the method, whatever happens
    // to the member during the request.
    const platform::ComPtr<IKXApp> app = m_spApp;
    if (!app) {
        KX_ASSERT_FAILED_MSG(u"Error: m_spApp is NULL!");
        return E_FAIL;
    }
    platform::ComPtr<IKXPropertySet> input;
    HRESULT hr = app->NewPropertySet(input.Receive());
    if (FAILED(hr) || !input) {
        KX_ASSERT_FAILED_MSG(u"Error: Failed in creating property set!");
        return FAILED(hr) ? hr : E_FAIL;
    }
    auto set = [&](std::u16string_view name, std::u16string_view value) {
        VARIANT_BOOL done = VARIANT_FALSE;
        (void)input->SetProperty(BSTR(name), BSTR(value), &done);
    };
    // The names come from members that the caller must have filled beforehand. Methods other than
    // these two send only the ZORVI property.
    if (method == u"StartTask") {
        set(u"TaskName", m_taskName);
        set(u"GroupName", m_groupName);
    } else if (method == u"FastNavigate") {
        set(u"StepName", m_stepName);
        set(u"StepInstanceId", m_stepInstanceId);
    }
    set(u"ZORVI", u"TaskPane");
    // The service is looked up at the first call and kept. After a failed lookup the pointer is
    // cleared, so the next call tries again.
    if (!m_spTaskService) {
        hr = app->GetService(BSTR(kTaskService), m_spTaskService.Receive());
        if (FAILED(hr) || !m_spTaskService) {
            m_spTaskService.Reset();
            KX_ASSERT_FAILED_MSG(u"Error: Failed to get Task UI service!");
            return FAILED(hr) ? hr : E_FAIL;
        }
    }
    // Held locally for the same reason as the application: the member may change while the service
    // runs.
    const platform::ComPtr<IKXService> service = m_spTaskService;
    platform::ComPtr<IKXPropertySet> output;
    hr = service->InvokeMethod(BSTR(method), input.Get(), output.Receive());
    // A failure the service reports reaches the user as a message box.
    const CKXAxPropertySet* reply = output ? CKXCoPropertySet::GetDataFromCOM(output.Get()) : nullptr;
    const CKXAxPropertySet* error = ChildOfType(ChildOfType(reply, u"ResultSet"), u"Error");
    const std::u16string text = error ? error->GetPropertyOrEmpty(u"ErrString") : std::u16string();
    platform::ComPtr<IKXAppScript> script;
    if (!text.empty() && SUCCEEDED(app.As(&script))) {
        VARIANT_BOOL shown = VARIANT_FALSE;
        // From here on the result tells how showing the message went, not how the service call
        // did.
        hr = script->ShowMessage(BSTR(u"MSGBOX_ALERT"), BSTR(text), &shown);
    }
    return hr;
}

// ----- Test automation -----

HRESULT KXCoTaskPane::GetAllProperties(VARIANT* /*properties*/) { return S_OK; }

HRESULT KXCoTaskPane::GetChild(AUTO_OBJECTTYPE /*type*/, const BSTR& /*name*/, IKXAutomation** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    // The pane offers no child objects to test tools, so null with S_OK is the regular answer.
    return S_OK;
}

HRESULT KXCoTaskPane::GetChildNames(AUTO_OBJECTTYPE /*type*/, VARIANT* names) {
    return names ? S_OK : E_POINTER;
}

HRESULT KXCoTaskPane::GetLastErrorCode(int16_t* code) {
    // The pane keeps no last error, so the code is 0 and the text from GetLastErrorText is empty.
    if (code) *code = 0;
    return S_OK;
}

HRESULT KXCoTaskPane::GetLastErrorText(BSTR* text) {
    if (text) *text = BSTR();
    return S_OK;
}

HRESULT KXCoTaskPane::GetParent(IKXAutomation** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (!m_spApp) return S_OK;
    // The application serves as the parent, and QueryInterface gives the caller a reference of its
    // own. Without an application the parent stays null and the call succeeds.
    return m_spApp->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(parent));
}

HRESULT KXCoTaskPane::GetProperty(const BSTR& nameText, const VARIANT& /*auxParams*/, int16_t /*auxCount*/,
                                  VARIANT* value) {
    if (!value) return E_POINTER;
    // The general names, from Name to ClassName, match in any case, but the task and step names
    // must match exactly: "htmlid" is answered, "taskcount" is not. The two counts also depend on
    // the mode, so TaskCount is 0 while a current task is shown.
    const std::u16string& name = nameText.Text();
    if (EqualsNoCase(name, u"Name") || EqualsNoCase(name, u"DisplayName")) {
        *value = VARIANT(u"TaskUIPane");
    } else if (EqualsNoCase(name, u"HtmlID")) {
        *value = VARIANT(u"k_TaskUIPane");
    } else if (EqualsNoCase(name, u"ObjType")) {
        *value = VARIANT(static_cast<int32_t>(OBJTYPE_EXTOBJECT));
    } else if (EqualsNoCase(name, u"Type") || EqualsNoCase(name, u"ClassName")) {
        *value = VARIANT(u"KarvTaskUIPane");
    } else if (name == u"TaskCount") {
        *value = VARIANT(static_cast<uint32_t>(m_mode == ModeTaskList ? m_taskDisplayNames.size() : 0));
    } else if (name == u"TaskList") {
        *value = platform::ToBstrArray(m_taskDisplayNames);
    } else if (name == u"ActiveTask") {
        *value = VARIANT((m_mode == ModeCurrentTask ? m_activeTaskName : std::u16string()).c_str());
    } else if (name == u"StepCount") {
        *value = VARIANT(static_cast<uint32_t>(m_mode == ModeCurrentTask ? m_stepDisplayNames.size() : 0));
    } else if (name == u"StepList") {
        *value = platform::ToBstrArray(m_stepDisplayNames);
    } else {
        return OLE_E_WRONGCOMPOBJ;
    }
    return S_OK;
}

HRESULT KXCoTaskPane::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* /*result*/) {
    switch (request) {
        case REQID_TASKSTART: {
            // The task's name and group, as two texts; anything else changes nothing.
            const SAFEARRAY* array = param.Dereference().parray();
            VARIANT name;
            VARIANT group;
            // The count is tested before elements 0 and 1 are read, and both types before the
            // texts are taken, so a bad request leaves the stored names untouched. Elements after
            // the second are ignored.
            if (!array || array->ElementCount() < 2 || FAILED(array->GetElement({0}, &name)) ||
                FAILED(array->GetElement({1}, &group)) || name.vt() != VT_BSTR || group.vt() != VT_BSTR)
                return E_INVALIDARG;
            m_taskName = name.bstrVal().Text();
            m_groupName = group.bstrVal().Text();
            // The requests here call the service directly instead of going through RunTaskItem,
            // HandleClose or HandleGotoInbox, so what a test tool asks for is not recorded as a
            // user's action.
            return CallTaskUIService(u"StartTask");
        }
        case REQID_TASKCLOSE:
            return CallTaskUIService(u"ToggleTaskPane");
        case REQID_TASKGOTOINBOX:
            return CallTaskUIService(u"GoToInbox");
        default:
            // A request the pane does not know is ignored and counts as a success.
            return S_OK;
    }
}
