/*
 * Builds, copies, edits, reads, releases and dumps trees in which a handle points at a counted
 * node and the node owns its children's handles. Deep copies are made by CopyContent into nodes
 * that nothing else refers to yet, so a failure halfway leaves the destination as it was. MoveData
 * and DetachChild swap node pointers when neither node is shared and otherwise carry the content
 * over with MoveContent. Releasing goes through ReleaseNode and ClearNode to ReleaseHandles, which
 * walks the subtrees in a loop. The reference count is a plain integer, so handles sharing a node
 * must not be created or released by two threads at once.
 */
#include "foundation/axprops.h"

#include <new>
#include <utility>

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/recycled_blocks.h"
#include "platform/base/format.h"
#include "platform/base/hresult.h"

namespace {

// A dump started at depth 0 shows levels 0 to 10, eleven in all. DumpLines calls itself for each
// child, so this also bounds its recursion.
constexpr int kMaxDumpDepth = 10;
constexpr size_t kDumpTextLimit = 200;
// Leaves room for the three dots: a text of 200 units is shown whole, while one of 201 becomes 196
// plus 3, which is 199.
constexpr size_t kDumpTextKept = 196;

// Being noreturn, it can end a catch block in a function such as NewNode that would otherwise have
// to return a value there.
[[noreturn]] void ThrowOutOfMemory() { throw platform::ComError(E_OUTOFMEMORY, "out of memory"); }

// An index equal to the count is refused, so an empty list has no valid index. The insert methods
// make their own test because they do accept that index.
bool IsValidIndex(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

// ----- Construction, copying and lifetime -----

namespace {

// A request for another size, as a class derived from T would make through an inherited operator
// new, goes to the global heap, since the recycled blocks hold exactly sizeof(T) bytes.
template <typename T>
void* AllocateRecycled(size_t size) {
    return size == sizeof(T) ? RecycledBlocks<sizeof(T)>::Allocate() : ::operator new(size);
}

// The size must be the one the block was allocated with, because it alone decides whether the
// block returns to the recycled ones or to the global heap.
template <typename T>
void FreeRecycled(void* memory, size_t size) noexcept {
    if (size == sizeof(T)) {
        RecycledBlocks<sizeof(T)>::Free(memory);
    } else {
        ::operator delete(memory);
    }
}

}  // namespace

void* CKXAxPropertySetNode::operator new(size_t size) { return AllocateRecycled<CKXAxPropertySetNode>(size); }
void CKXAxPropertySetNode::operator delete(void* memory, size_t size) noexcept {
    FreeRecycled<CKXAxPropertySetNode>(memory, size);
}

void* CKXAxPropertySet::operator new(size_t size) { return AllocateRecycled<CKXAxPropertySet>(size); }
void CKXAxPropertySet::operator delete(void* memory, size_t size) noexcept {
    FreeRecycled<CKXAxPropertySet>(memory, size);
}

CKXAxPropertySet::CKXAxPropertySet() : m_pNode(NewNode()) {}

CKXAxPropertySet::CKXAxPropertySet(std::u16string_view type) : m_pNode(NewNode()) {
    // The destructor does not run for an object whose constructor throws, so the new node has to
    // be released here or it would leak.
    try {
        m_pNode->m_type = CKXAxPropertyText(type);
    } catch (...) {
        ReleaseNode(m_pNode);
        throw;
    }
}

CKXAxPropertySet::CKXAxPropertySet(const CKXAxPropertySet& other) : m_pNode(NewNode()) {
    // Reached by a declaration that initialises a set from itself. By now m_pNode is the new node,
    // so the set is simply left empty.
    if (&other == this) {
        KX_ASSERT_FAILED_MSG(u"Property set copied into itself");
        return;
    }
    try {
        CopyContent(*m_pNode, *other.m_pNode);
    } catch (...) {
        ReleaseNode(m_pNode);
        throw;
    }
}

CKXAxPropertySet::CKXAxPropertySet(AttachTag, Node* node) { Attach(node); }

CKXAxPropertySet::~CKXAxPropertySet() {
    if (m_pNode) ReleaseNode(m_pNode);
    m_pNode = nullptr;
}

CKXAxPropertySet& CKXAxPropertySet::Copy(const CKXAxPropertySet& other) {
    if (m_pNode == other.m_pNode) return *this;
    // The copy is made before this node is cleared: `other` may be part of this very tree.
    CKXAxPropertySet staged;
    // If memory runs out here, `staged` releases the partial copy and this set still has its old
    // content.
    CopyContent(*staged.m_pNode, *other.m_pNode);
    // This may destroy `other` along with the subtree that held it, so `other` must not be read
    // from here on.
    ClearNode(*m_pNode);
    TakeStagedContent(*m_pNode, *staged.m_pNode);
    return *this;
}

// The new handle goes through Attach, which raises the count, for example from 1 to 2; its
// destructor later takes that reference back.
std::unique_ptr<CKXAxPropertySet> CKXAxPropertySet::CreateReference() const {
    try {
        return std::unique_ptr<CKXAxPropertySet>(new CKXAxPropertySet(AttachTag{}, m_pNode));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

// Only for a handle that holds no node yet, as the old m_pNode is overwritten without being
// released. A bad node is replaced by a new empty one, so the handle has a node either way.
void CKXAxPropertySet::Attach(Node* node) {
    if (!node || node->m_refCount <= 0) {
        KX_ASSERT_FAILED_MSG(u"Cannot attach to an invalid property set node");
        m_pNode = NewNode();
        return;
    }
    ++node->m_refCount;
    m_pNode = node;
}

void CKXAxPropertySet::Reset() { ClearNode(*m_pNode); }

void CKXAxPropertySet::MoveData(CKXAxPropertySet& other) {
    if (m_pNode == other.m_pNode) return;
    ClearNode(*m_pNode);
    // After the swap `other` holds the node just cleared and so ends empty. If this node had a
    // second handle, a swap would leave that handle behind on the node that now belongs to
    // `other`; moving the content keeps both nodes with their handles.
    if (m_pNode->m_refCount <= 1 && other.m_pNode->m_refCount <= 1) {
        std::swap(m_pNode, other.m_pNode);
    } else {
        MoveContent(*m_pNode, *other.m_pNode);
    }
}

// ----- Filling -----

void CKXAxPropertySet::SetType(std::u16string_view type) { m_pNode->m_type = CKXAxPropertyText(type); }

void CKXAxPropertySet::SetValue(std::u16string_view value) { m_pNode->m_value = CKXAxPropertyText(value); }

void CKXAxPropertySet::SetProperty(std::u16string_view name, std::u16string_view value) {
    m_pNode->m_properties.Set(name, CKXAxPropertyText(value));
}

// The returned pointer survives growth of the vector and insertion of other children, because each
// handle lies in a block of its own and the vector holds only pointers. It ends when this child is
// removed.
CKXAxPropertySet* CKXAxPropertySet::AddNewChild() {
    m_pNode->m_children.push_back(NewChildHandle());
    return m_pNode->m_children.back().get();
}

CKXAxPropertySet* CKXAxPropertySet::AddChild(const CKXAxPropertySet& other) {
    // The copy is complete before it joins the children, so a set may add a copy of itself.
    std::unique_ptr<CKXAxPropertySet> child = NewChildHandle();
    // Should the copy fail, `child` releases what was built and the children of this set are
    // unchanged.
    CopyContent(*child->m_pNode, *other.m_pNode);
    m_pNode->m_children.push_back(std::move(child));
    return m_pNode->m_children.back().get();
}

CKXAxPropertySet* CKXAxPropertySet::InsertChildAt(int index, const CKXAxPropertySet& other) {
    // An index equal to the child count is allowed and appends: with three children, 3 is accepted
    // and 4 gives null.
    if (index < 0 || static_cast<size_t>(index) > m_pNode->m_children.size()) {
        KX_ASSERT_FAILED_MSG(u"Invalid argument");
        return nullptr;
    }
    std::unique_ptr<CKXAxPropertySet> child = NewChildHandle();
    // Copying before the insertion lets `other` be this set or one of its descendants, since the
    // source tree does not change while it is read.
    CopyContent(*child->m_pNode, *other.m_pNode);
    return m_pNode->m_children.insert(m_pNode->m_children.begin() + index, std::move(child))->get();
}

CKXAxPropertySet* CKXAxPropertySet::InsertNewChildAt(int index) {
    if (index < 0 || static_cast<size_t>(index) > m_pNode->m_children.size()) {
        KX_ASSERT_FAILED_MSG(u"Invalid argument");
        return nullptr;
    }
    return m_pNode->m_children.insert(m_pNode->m_children.begin() + index, NewChildHandle())->get();
}

// ----- Reading -----

std::u16string CKXAxPropertySet::GetType() const { return std::u16string(m_pNode->m_type.View()); }

std::u16string CKXAxPropertySet::GetValue() const { return std::u16string(m_pNode->m_value.View()); }

bool CKXAxPropertySet::GetProperty(std::u16string_view name, std::u16string& value) const {
    const CKXAxPropertyText* found = m_pNode->m_properties.Find(name);
    if (!found) return false;
    value.assign(found->View());
    return true;
}

std::u16string CKXAxPropertySet::GetPropertyOrEmpty(std::u16string_view name) const {
    const CKXAxPropertyText* found = m_pNode->m_properties.Find(name);
    return found ? std::u16string(found->View()) : std::u16string();
}

// A missing property and one with an empty value give the same result here; GetProperty tells them
// apart.
std::u16string_view CKXAxPropertySet::GetPropertyView(std::u16string_view name) const {
    const CKXAxPropertyText* found = m_pNode->m_properties.Find(name);
    return found ? found->View() : std::u16string_view();
}

int CKXAxPropertySet::GetPropertyCount() const { return static_cast<int>(m_pNode->m_properties.GetCount()); }

// The caller keeps `position` between calls; its incoming value is ignored when `first` is set. At
// the end `name` and `value` keep what the previous call wrote, unlike in EnumProperties, which
// empties `name`.
bool CKXAxPropertySet::GetNextProperty(bool first, std::u16string& name, std::u16string& value,
                                       Position& position) const {
    const auto& properties = m_pNode->m_properties;
    if (first) position = properties.GetStartPosition();
    if (position.IsEnd()) return false;
    const auto& entry = properties.GetNext(position);
    name = entry.Key();
    value.assign(entry.Value().View());
    return true;
}

// The name from the previous call serves as the cursor and is looked up again each time. In a map
// listing a, b, c, passing "a" gives b, and passing "c" gives false with `name` emptied.
bool CKXAxPropertySet::EnumProperties(bool first, std::u16string& name, std::u16string& value) const {
    const auto& properties = m_pNode->m_properties;
    // A default position has to count as the end: an empty `name` without `first` leaves it
    // untouched and relies on the test below to return false.
    Position position;
    if (first) {
        position = properties.GetStartPosition();
    } else if (!name.empty()) {
        position = properties.FindPosition(name);
        // Steps past the entry that was found, so that the read below gives its successor.
        if (!position.IsEnd()) properties.GetNext(position);
    }
    if (position.IsEnd()) {
        name.clear();
        return false;
    }
    const auto& entry = properties.GetNext(position);
    name = entry.Key();
    value.assign(entry.Value().View());
    return true;
}

int CKXAxPropertySet::GetChildCount() const { return static_cast<int>(m_pNode->m_children.size()); }

int CKXAxPropertySet::GetChildCount(std::u16string_view type) const {
    int count = 0;
    for (const auto& child : m_pNode->m_children) {
        if (child->m_pNode->m_type == type) ++count;
    }
    return count;
}

// To visit every match, pass the last result plus one as `start`; a start at or past the child
// count gives -1.
int CKXAxPropertySet::FindChildByType(std::u16string_view type, int start) const {
    if (start < 0) return -1;
    const auto& children = m_pNode->m_children;
    for (size_t i = static_cast<size_t>(start); i < children.size(); ++i) {
        if (children[i]->m_pNode->m_type == type) return static_cast<int>(i);
    }
    return -1;
}

void CKXAxPropertySet::PrefetchChildrenAfter(int index) const {
    // Each stage reads only what the stage before asked for a step earlier: the child's handle six steps
    // ahead, its node five, its properties and its children's array four, its first child's handle
    // three, that child's node two, and that child's type and properties one.
    const auto& children = m_pNode->m_children;
    if (index < 0) return;
    const size_t at = static_cast<size_t>(index);
    const size_t count = children.size();
    const auto node = [&children](size_t i) -> const Node& { return *children[i]->m_pNode; };
    // In a walk from index 0, child 6 has its handle fetched at step 0, its node at 1, its
    // properties and array at 2, and its first child's handle, node and content at 3, 4 and 5, so
    // all is requested before step 6. Children 1 to 5 miss the earlier stages.
    if (at + 6 < count) __builtin_prefetch(children[at + 6].get());
    if (at + 5 < count) __builtin_prefetch(&node(at + 5));
    if (at + 4 < count) {
        node(at + 4).m_properties.Prefetch();
        __builtin_prefetch(node(at + 4).m_children.data());
    }
    // The emptiness test here and below is required, since front() on an empty vector is
    // undefined.
    if (at + 3 < count && !node(at + 3).m_children.empty())
        __builtin_prefetch(node(at + 3).m_children.front().get());
    if (at + 2 < count && !node(at + 2).m_children.empty())
        __builtin_prefetch(node(at + 2).m_children.front()->m_pNode);
    if (at + 1 < count && !node(at + 1).m_children.empty()) {
        const Node& child = *node(at + 1).m_children.front()->m_pNode;
        __builtin_prefetch(child.m_type.data());
        child.m_properties.Prefetch();
    }
}

CKXAxPropertySet* CKXAxPropertySet::GetChild(int index) {
    // The cast only takes off the const that GetConstChild adds, as the vector holds handles to
    // non-const sets. Both getters thus share one range check and one exception.
    return const_cast<CKXAxPropertySet*>(GetConstChild(index));
}

const CKXAxPropertySet* CKXAxPropertySet::GetConstChild(int index) const {
    if (!IsValidIndex(index, m_pNode->m_children.size())) {
        KX_ASSERT_FAILED_MSG(u"Invalid argument");
        throw platform::ComError(E_INVALIDARG, "property set child index out of range");
    }
    return m_pNode->m_children[static_cast<size_t>(index)].get();
}

// ----- Changing -----

bool CKXAxPropertySet::RemoveProperty(std::u16string_view name) { return m_pNode->m_properties.Remove(name); }

bool CKXAxPropertySet::RemoveChild(int index) {
    auto& children = m_pNode->m_children;
    if (!IsValidIndex(index, children.size())) return false;
    // Unlink first, so the tree is whole again before the child's subtree goes.
    std::unique_ptr<CKXAxPropertySet> removed = std::move(children[static_cast<size_t>(index)]);
    // Until this line the slot is null, which the other methods do not expect. Later children move
    // down by one, so a loop removing several should run from the last index to the first. The
    // subtree goes when `removed` is destroyed on return.
    children.erase(children.begin() + index);
    return true;
}

void CKXAxPropertySet::DetachChild(int index, CKXAxPropertySet& target) {
    if (!IsValidIndex(index, m_pNode->m_children.size())) {
        KX_ASSERT_FAILED_MSG(u"Invalid argument");
        return;
    }
    if (target.m_pNode == m_pNode) {
        KX_ASSERT_FAILED_MSG(u"Cannot detach a child into its own parent");
        return;
    }
    CKXAxPropertySet& child = *m_pNode->m_children[static_cast<size_t>(index)];
    // When `target` already shares the child's node it has the content, and clearing it would
    // destroy what is to be kept; only the child's handle has to go.
    if (target.m_pNode != child.m_pNode) {
        ClearNode(*target.m_pNode);
        // After a swap the child's handle holds the target's cleared node, which RemoveChild then
        // releases. If either node is shared the content moves instead, and other handles on the
        // child's node find it empty.
        if (target.m_pNode->m_refCount <= 1 && child.m_pNode->m_refCount <= 1) {
            std::swap(target.m_pNode, child.m_pNode);
        } else {
            MoveContent(*target.m_pNode, *child.m_pNode);
        }
    }
    RemoveChild(index);
}

// ----- Node management -----

CKXAxPropertySetNode* CKXAxPropertySet::NewNode() {
    try {
        return new Node;
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

// A decoder makes one per node: the handle and the node are taken from the recycled blocks here, without
// the calls through their classes' operator new and constructors.
std::unique_ptr<CKXAxPropertySet> CKXAxPropertySet::NewChildHandle() {
    void* handle = nullptr;
    try {
        handle = AllocateRecycled<CKXAxPropertySet>(sizeof(CKXAxPropertySet));
        Node* node = ::new (AllocateRecycled<Node>(sizeof(Node))) Node;
        // A new node starts with a count of 1 and AdoptTag takes that reference over. Going
        // through AttachTag would make it 2, and the node would never be freed.
        return std::unique_ptr<CKXAxPropertySet>(::new (handle) CKXAxPropertySet(AdoptTag{}, node));
    } catch (const std::bad_alloc&) {
        FreeRecycled<CKXAxPropertySet>(handle, sizeof(CKXAxPropertySet));
        ThrowOutOfMemory();
    }
}

// Deep copy into an empty node, from a work list rather than by recursion.
void CKXAxPropertySet::CopyContent(Node& target, const Node& source) {
    struct Pending {
        Node* target;
        const Node* source;
    };
    std::vector<Pending> work{{&target, &source}};
    while (!work.empty()) {
        // Taken by value, because pop_back ends the element and the pushes below may move the
        // rest.
        const Pending next = work.back();
        work.pop_back();
        next.target->m_type = next.source->m_type;
        next.target->m_value = next.source->m_value;
        if (!next.source->m_properties.IsEmpty())
            next.target->m_properties.CopyFrom(next.source->m_properties);
        auto& children = next.target->m_children;
        children.reserve(next.source->m_children.size());
        for (const auto& sourceChild : next.source->m_children) {
            // Each node is linked in before it is filled, so after an exception the handle that
            // owns the target releases the whole partial tree. Siblings keep the source order,
            // although their contents are filled from the last one back.
            children.push_back(NewChildHandle());
            work.push_back({children.back()->m_pNode, sourceChild->m_pNode});
        }
    }
}

// Installs a staged deep copy into a cleared node. The staged map already has the copy's bucket count and
// order, so it is taken as it is; a copy without properties leaves the target's bucket count alone.
void CKXAxPropertySet::TakeStagedContent(Node& target, Node& staged) {
    target.m_type = std::move(staged.m_type);
    target.m_value = std::move(staged.m_value);
    if (!staged.m_properties.IsEmpty()) target.m_properties.Swap(staged.m_properties);
    target.m_children = std::move(staged.m_children);
    // The standard does not promise that a vector is empty after being move-assigned from, so it
    // is emptied explicitly.
    staged.m_children.clear();
}

// Moves the content of `source` into the cleared `target` while both nodes keep their identity: the
// properties are copied in map order, the child handles move as they are, and `source` ends empty.
void CKXAxPropertySet::MoveContent(Node& target, Node& source) {
    target.m_type = std::move(source.m_type);
    target.m_value = std::move(source.m_value);
    if (!source.m_properties.IsEmpty()) target.m_properties.CopyFrom(source.m_properties);
    target.m_children = std::move(source.m_children);
    source.m_children.clear();
    // The properties were copied and still have to be removed from `source`. Its child list is
    // already empty, so no subtree is released here.
    ClearNode(source);
}

// The entries stay in the map with their values released, so the caller must follow up by
// resetting the map, as ClearNode does, or by destroying the node, as ReleaseHandles does.
void CKXAxPropertySet::ReleaseTexts(Node& node, CKXAxPropertyTextReleaser& texts) noexcept {
    texts.Release(node.m_type);
    texts.Release(node.m_value);
    node.m_properties.ForEachValue([&texts](CKXAxPropertyText& value) { texts.Release(value); });
}

void CKXAxPropertySet::ClearNode(Node& node) {
    // The children are taken out first and released last, so the node is already empty while its
    // subtrees go. The reference count is not touched, and other handles on the node stay valid.
    std::vector<std::unique_ptr<CKXAxPropertySet>> children = std::move(node.m_children);
    node.m_children.clear();
    {
        CKXAxPropertyTextReleaser texts;
        ReleaseTexts(node, texts);
    }
    node.m_properties.Reset();
    ReleaseHandles(std::move(children));
}

namespace {

void PrefetchNode(const CKXAxPropertySetNode& node) {
    const char* first = reinterpret_cast<const char*>(&node);
    for (size_t line = 0; line < sizeof(node); line += 64)
        __builtin_prefetch(first + line);
    // A node need not start on a 64-byte boundary, so its tail may reach one line further than the
    // steps above. A 100-byte object at offset 40 is asked for at 40 and 104, but its last byte,
    // 139, lies in a third line.
    __builtin_prefetch(first + sizeof(node) - 1);
}

}  // namespace

// Deletes the handles and releases their nodes; subtrees that lose their last handle go through a work
// list instead of recursion.
void CKXAxPropertySet::ReleaseHandles(std::vector<std::unique_ptr<CKXAxPropertySet>> handles) {
    std::vector<std::unique_ptr<CKXAxPropertySet>> pending = std::move(handles);
    CKXAxPropertyTextReleaser texts;
    while (!pending.empty()) {
        // A released tree has mostly left the cache: each handle, its node and the node's properties
        // are asked for a few steps before they are read, a stage a step as in PrefetchChildrenAfter.
        if (const size_t left = pending.size(); left > 2) {
            // Entries are taken from the back. If nothing is pushed meanwhile, entry 0 has its
            // handle fetched when 9 are left, its node at 6 and its properties at 3, and is
            // released when 1 is left.
            if (left > 8) __builtin_prefetch(pending[left - 9].get());
            if (left > 5) PrefetchNode(*pending[left - 6]->m_pNode);
            pending[left - 3]->m_pNode->m_properties.Prefetch();
        }
        // The handle's memory goes back as it is: without its node it has nothing to destroy.
        CKXAxPropertySet* handle = pending.back().release();
        pending.pop_back();
        // The node pointer has to be read before the next call gives the handle's block back.
        Node* node = handle->m_pNode;
        FreeRecycled<CKXAxPropertySet>(handle, sizeof(CKXAxPropertySet));
        if (node->m_refCount <= 0) {
            KX_ASSERT_FAILED_MSG(u"Property set node released too often");
            continue;
        }
        // Another handle still holds this node, so its whole subtree stays as it is.
        if (node->m_refCount > 1) {
            --node->m_refCount;
            continue;
        }
        // With nothing else waiting, the child vector is taken over whole, which saves moving the
        // handles one by one. Otherwise each is moved and leaves a null slot behind.
        if (pending.empty()) {
            pending = std::move(node->m_children);
        } else {
            for (auto& child : node->m_children)
                pending.push_back(std::move(child));
        }
        ReleaseTexts(*node, texts);
        // The children have been moved out by now, so this destructor does not descend into them;
        // running it earlier would release them recursively.
        node->~Node();
        FreeRecycled<Node>(node, sizeof(Node));
    }
}

void CKXAxPropertySet::ReleaseNode(Node* node) {
    if (node->m_refCount <= 0) {
        KX_ASSERT_FAILED_MSG(u"Property set node released too often");
        return;
    }
    if (node->m_refCount > 1) {
        --node->m_refCount;
        return;
    }
    // The count is still 1 while the content goes, which the test below relies on.
    ClearNode(*node);
    if (node->m_refCount != 1) {
        // Clearing must not touch the node's own count; keep the node rather than free it under a handle.
        KX_ASSERT_FAILED_MSG(u"Property set node count changed while it was cleared");
        if (node->m_refCount > 1) --node->m_refCount;
        return;
    }
    // The class's own operator delete gets the node's size and returns the block to the recycled
    // ones.
    delete node;
}

// ----- Diagnostics -----

void CKXAxPropertySet::TraceDump(int depth) const {
    // Tested before anything is formatted, so that a switched-off trace does not pay for a walk
    // over the tree.
    if (CKXClientTracer::GetInstance().GetMode() == 0) return;
    // Each line is an argument, never a format: property text may hold "%".
    DumpLines(depth, [](std::u16string_view line) { KX_TRACE(TRACE_INFO, TRACE_AREA_CCF, u"%s", line); });
}

void CKXAxPropertySet::DumpLines(int depth, const std::function<void(std::u16string_view)>& writeLine) const {
    if (depth > kMaxDumpDepth) return;
    // Every text goes out whole on a line of its own first; the structure lines show it cut to 200.
    auto writeWhole = [&](std::u16string_view text) -> std::u16string {
        writeLine(text);
        if (text.size() <= kDumpTextLimit) return std::u16string(text);
        return std::u16string(text.substr(0, kDumpTextKept)) + u"...";
    };
    // The address is that of the characters, so texts sharing one buffer show the same address in
    // the dump.
    auto address = [](std::u16string_view text) { return static_cast<const void*>(text.data()); };

    const Node& node = *m_pNode;
    const std::u16string type = writeWhole(node.m_type);
    const std::u16string value = writeWhole(node.m_value);
    writeLine(platform::Format(u"PS p#%d c#%d type={0x%p \"%s\"} value={0x%p \"%s\"}",
                               static_cast<int>(node.m_properties.GetCount()),
                               static_cast<int>(node.m_children.size()), address(node.m_type), type,
                               address(node.m_value), value));

    const bool hasProperties = !node.m_properties.IsEmpty();
    const bool hasChildren = !node.m_children.empty();
    if (!hasProperties && !hasChildren) return;
    const int indent = depth * 4;
    writeLine(platform::Format(u"%*s{", indent, u""));
    for (const auto& entry : node.m_properties) {
        const std::u16string name = writeWhole(entry.Key());
        const std::u16string text = writeWhole(entry.Value());
        writeLine(platform::Format(u"%*sp[{0x%p \"%s\"}] = {0x%p \"%s\"}", indent + 4, u"",
                                   address(entry.Key()), name, address(entry.Value()), text));
    }
    if (hasProperties && hasChildren) writeLine(u"");
    for (size_t i = 0; i < node.m_children.size(); ++i) {
        writeLine(platform::Format(u"%*sc[%d] ", indent + 4, u"", static_cast<int>(i)));
        // At depth 10 the numbered line for each child is still written, but this call returns at
        // once without showing the child.
        node.m_children[i]->DumpLines(depth + 1, writeLine);
    }
    writeLine(platform::Format(u"%*s}", indent, u""));
}
