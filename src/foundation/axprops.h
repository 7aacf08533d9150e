// The property set: the one data carrier of the client. Every request, decoded reply, object info, method
// argument list and state dump is a tree of property sets. A CKXAxPropertySet is a small handle on a
// reference-counted CKXAxPropertySetNode holding a type, a value, uniquely named string properties and an
// ordered list of children. Copying a handle copies the whole tree; only CreateReference, which the
// scriptable form uses, makes two handles share one node, so that script and client code see the same data.
//
// Trees are copied, released, encoded and decoded without recursion, so no depth of tree can exhaust the
// stack; decoding still refuses text nested deeper than kMaxDecodeDepth, since code that walks a decoded
// reply may recurse.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/axpropmap.h"
#include "foundation/axproptext.h"

class CKXAxPropertySet;

// A property name written in the code, with its hash worked out as it is compiled: a reader that looks
// the same names up in each of a reply's thousand notes spends nothing on the names themselves.
class CKXAxPropertyName {
public:
    consteval explicit CKXAxPropertyName(std::u16string_view name)
        : m_name(name), m_hash(propmap_detail::HashName(name)) {}
    std::u16string_view Name() const { return m_name; }
    uint32_t Hash() const { return m_hash; }

private:
    std::u16string_view m_name;
    uint32_t m_hash;
};

class CKXAxPropertySetNode {
public:
    CKXAxPropertySetNode(const CKXAxPropertySetNode&) = delete;
    CKXAxPropertySetNode& operator=(const CKXAxPropertySetNode&) = delete;

    int32_t GetRefCount() const { return m_refCount; }

    // Nodes come from the thread's recycled blocks (foundation/recycled_blocks.h).
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size) noexcept;

private:
    friend class CKXAxPropertySet;
    friend class CKXAxPropertySetText;
    CKXAxPropertySetNode() = default;

    // Each child handle is owned here and owns one reference to its child's node; no slot is null.
    std::vector<std::unique_ptr<CKXAxPropertySet>> m_children;
    CKXAxPropertyMap<CKXAxPropertyText> m_properties;
    CKXAxPropertyText m_type;
    CKXAxPropertyText m_value;
    int32_t m_refCount = 1;
};

class CKXAxPropertySet {
public:
    using Position = CKXAxPropertyMap<CKXAxPropertyText>::Position;

    // Nesting below the top node that DecodeFromString accepts; deeper text is refused as corrupted.
    static constexpr int kMaxDecodeDepth = 4096;

    CKXAxPropertySet();
    explicit CKXAxPropertySet(std::u16string_view type);
    // A new node holding a deep copy of `other`.
    CKXAxPropertySet(const CKXAxPropertySet& other);
    CKXAxPropertySet& operator=(const CKXAxPropertySet& other) { return Copy(other); }
    ~CKXAxPropertySet();

    // Replaces this node's content with a deep copy of `other`; the node keeps its identity, so handles
    // sharing it see the new content. Nothing happens when both share one node.
    CKXAxPropertySet& Copy(const CKXAxPropertySet& other);
    // A new handle on this same node; the caller owns it, and it keeps the node alive on its own.
    std::unique_ptr<CKXAxPropertySet> CreateReference() const;
    // Removes children, properties, type and value; the property map keeps its bucket count.
    void Reset();
    // Takes over `other`'s data and leaves `other` empty. Unshared nodes are exchanged; when either node
    // is shared, the content moves so that every handle stays valid. `other` must not lie inside this tree.
    void MoveData(CKXAxPropertySet& other);

    void SetType(std::u16string_view type);
    void SetValue(std::u16string_view value);
    // Adds the property or replaces the value of the one with this exact name (which may be empty).
    void SetProperty(std::u16string_view name, std::u16string_view value);

    // The returned child handles stay owned by this set.
    CKXAxPropertySet* AddNewChild();
    CKXAxPropertySet* AddChild(const CKXAxPropertySet& other);
    CKXAxPropertySet* InsertChildAt(int index, const CKXAxPropertySet& other);
    CKXAxPropertySet* InsertNewChildAt(int index);

    std::u16string GetType() const;
    std::u16string GetValue() const;
    // True with the value when the property exists; `value` is untouched otherwise.
    bool GetProperty(std::u16string_view name, std::u16string& value) const;
    // The value, or empty text when the property does not exist.
    std::u16string GetPropertyOrEmpty(std::u16string_view name) const;
    // The same in place, for a reader done with it before the set changes or goes.
    std::u16string_view GetPropertyView(std::u16string_view name) const;
    std::u16string_view GetPropertyView(const CKXAxPropertyName& name) const {
        const CKXAxPropertyText* found = FindPropertyText(name);
        return found ? found->View() : std::u16string_view();
    }
    // The property's text itself, null when there is no such property: a reader may keep a copy, which
    // shares its characters (and the block of the message it was decoded from) instead of copying them.
    const CKXAxPropertyText* FindPropertyText(const CKXAxPropertyName& name) const {
        return m_pNode->m_properties.Find(name.Name(), name.Hash());
    }
    int GetPropertyCount() const;
    // Position-based enumeration in map order; `first` restarts. False at the end.
    bool GetNextProperty(bool first, std::u16string& name, std::u16string& value, Position& position) const;
    // Name-based enumeration: `first` gives the first property, otherwise the one after `name`. False,
    // with `name` emptied, at the end, for an empty `name` or for a name that is not there.
    bool EnumProperties(bool first, std::u16string& name, std::u16string& value) const;

    int GetChildCount() const;
    // Children whose type equals `type` exactly.
    int GetChildCount(std::u16string_view type) const;
    // Index of the first child at or after `start` with this exact type; -1 when none or `start` < 0.
    int FindChildByType(std::u16string_view type, int start) const;
    // Asks the processor ahead for what a walk over the children in order reads of the children after
    // `index`: called at each step of the walk, it reaches each later child's handle, node, properties,
    // first child and that child's type and properties a stage a step, so that a walk over a large
    // tree that has left the cache does not wait for each in turn. It changes nothing.
    void PrefetchChildrenAfter(int index) const;
    // 0 <= index < child count; otherwise reported and platform::ComError(E_INVALIDARG) is raised.
    CKXAxPropertySet* GetChild(int index);
    const CKXAxPropertySet* GetConstChild(int index) const;

    bool RemoveProperty(std::u16string_view name);
    // False, with nothing changed, for an index outside the children.
    bool RemoveChild(int index);
    // Moves the child at `index` into `target` and removes it from the children.
    void DetachChild(int index, CKXAxPropertySet& target);

    // The encoded text ("@0*0*..."): the length form, or with `delimiterForm` the delimiter form when a
    // delimiter can be found. On failure `text` is emptied and the result is false.
    bool EncodeAsString(std::u16string& text, bool delimiterForm) const;
    // The length form as UTF-8, as replies travel: the bytes of platform::ToUtf8 of EncodeAsString's
    // text, written in one walk of the tree without the UTF-16 text between.
    std::string EncodeAsUtf8() const;
    // Replaces the tree with the one the text encodes; empty text gives the empty set. On failure the set
    // is left empty and the result is false. `text` must not refer to this set's own strings.
    bool DecodeFromString(std::u16string_view text);
    // The same, with the decoded texts sharing the message's own block instead of a copy of it: a
    // received message handed over with CKXAxPropertyText::Adopt is decoded without copying a string.
    bool DecodeFromString(const CKXAxPropertyText& message);
    // The top-level properties as URL query text: escaped name "=" escaped value, joined by "&".
    bool GetQueryString(std::u16string& text) const;

    // Writes the tree to the client trace (TRACE_INFO, TRACE_AREA_CCF), one trace line per output line;
    // nodes deeper than level 10 are left out.
    void TraceDump(int depth) const;
    void Dump() const { TraceDump(0); }
    // The lines TraceDump writes, handed to `writeLine` instead of the trace.
    void DumpLines(int depth, const std::function<void(std::u16string_view)>& writeLine) const;

    bool SharesNodeWith(const CKXAxPropertySet& other) const { return m_pNode == other.m_pNode; }
    const CKXAxPropertySetNode* GetNode() const { return m_pNode; }

    // Handles made with new, as every child is, come from the thread's recycled blocks.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size) noexcept;

private:
    using Node = CKXAxPropertySetNode;
    friend class CKXAxPropertySetText;

    struct AttachTag {};
    CKXAxPropertySet(AttachTag, Node* node);
    // A handle taking over a new node's first reference.
    struct AdoptTag {};
    CKXAxPropertySet(AdoptTag, Node* node) noexcept : m_pNode(node) {}
    void Attach(Node* node);

    bool Decode(std::u16string_view text, CKXAxPropertyTextSlicer& texts);

    static Node* NewNode();
    static std::unique_ptr<CKXAxPropertySet> NewChildHandle();
    static void CopyContent(Node& target, const Node& source);
    static void TakeStagedContent(Node& target, Node& staged);
    static void MoveContent(Node& target, Node& source);
    static void ClearNode(Node& node);
    // Empties the node's texts, handing their references to `texts`.
    static void ReleaseTexts(Node& node, CKXAxPropertyTextReleaser& texts) noexcept;
    static void ReleaseHandles(std::vector<std::unique_ptr<CKXAxPropertySet>> handles);
    static void ReleaseNode(Node* node);

    Node* m_pNode = nullptr;
};

namespace propset_detail {

// The room a UTF-8 text is written into, which is not cleared first: every byte of it is written before
// it is read. Clearing the room a reply of a thousand records reserves cost as much as a tenth of writing it.
class Utf8Room {
public:
    explicit Utf8Room(size_t room = 0);
    char* data() { return m_bytes.get(); }
    const char* data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }
    // At least `size` bytes of room, of which the first `used` are kept.
    void Grow(size_t size, size_t used);

private:
    std::unique_ptr<char[]> m_bytes;
    size_t m_size = 0;
};

}  // namespace propset_detail

// Writes a message in the length form as UTF-8 a node at a time, for a writer of a large message that
// needs no tree of it: the bytes are those EncodeAsUtf8 gives for the tree the same calls describe. Nodes
// come in document order: a node, then as many nodes as it said it has children, each with its own
// children. A fragment writer writes nodes alone, for a message to take them whole with Nodes.
//
//   CKXAxPropertySetUtf8Writer writer;
//   writer.Node(u"", {{u"Status", u"Completed"}}, 1);
//   writer.Tree(notifications);
//   std::string text = writer.Finish();
class CKXAxPropertySetUtf8Writer {
public:
    // The text of a str: UTF-16, or UTF-8 bytes (as platform::ToUtf8 writes them) with the number of
    // UTF-16 code units they stand for, which is the length the form counts.
    class Text {
    public:
        Text(std::u16string_view text) : m_utf16(text) {}
        Text(const std::u16string& text) : m_utf16(text) {}
        Text(const char16_t* text) : m_utf16(text) {}
        Text(std::string_view utf8, size_t units) : m_utf8(utf8), m_units(units), m_isUtf8(true) {}

    private:
        friend class CKXAxPropertySetUtf8Writer;
        std::u16string_view m_utf16;
        std::string_view m_utf8;
        size_t m_units = 0;
        bool m_isUtf8 = false;
    };
    struct Property {
        std::u16string_view name;
        Text value;
    };

    // The type and property names of nodes written alike (a page's rows), encoded and put in the order they
    // are written once for all of them.
    class Form {
    public:
        Form(std::u16string_view type, std::initializer_list<std::u16string_view> names);

    private:
        friend class CKXAxPropertySetUtf8Writer;
        std::u16string m_typeName;
        std::vector<std::u16string> m_names;
        // The property count as written, then the type, the value's tag and the empty value as written.
        std::string m_count;
        std::string m_type;
        // Each name as written, with the index of its value, in the order they are written; none when the
        // names need a real property set to order them (a repeated name, or many).
        std::vector<std::pair<std::string, size_t>> m_written;
        bool m_ordered = false;
    };

    // Nodes of a form whose values are all the same but one, which each node has of its own (a page's row
    // notes, which differ in their index): everything around that value is written once for all of them.
    class Pattern {
    public:
        // Nodes of `form` with `children` children and `values`, but for the value at `hole`, which is
        // given with each node (the value given here for it is not written). The form outlives the pattern.
        Pattern(const Form& form, std::initializer_list<Text> values, size_t hole, size_t children);

    private:
        friend class CKXAxPropertySetUtf8Writer;
        // The bytes before the hole's value (with its name) and after it.
        std::string m_before;
        std::string m_after;
        size_t m_children;
        // Of a form whose names are not ordered alone, the form and its values, each node written through
        // a property set.
        const Form* m_form = nullptr;
        std::vector<std::u16string> m_values;
        size_t m_hole;
    };

    explicit CKXAxPropertySetUtf8Writer(bool fragment = false);
    // Not moved: a writer left empty by a move would still count the bytes it had written.
    CKXAxPropertySetUtf8Writer(const CKXAxPropertySetUtf8Writer&) = delete;
    CKXAxPropertySetUtf8Writer& operator=(const CKXAxPropertySetUtf8Writer&) = delete;

    // A node with no value: its type, its properties (written in the order a property set that was given
    // them in this order lists them; of a repeated name the last value counts) and its child count.
    void Node(std::u16string_view type, std::initializer_list<Property> properties, size_t children);
    // The same, with the form's type and a value for each of its names, in the form's order.
    void Node(const Form& form, std::initializer_list<Text> values, size_t children);
    // A node of the pattern with its own value.
    void Node(const Pattern& pattern, const Text& value);
    // A set and its whole tree as one node.
    void Tree(const CKXAxPropertySet& set);
    // A set without its children, saying it has its own and `moreChildren` more; all of them follow.
    void OwnPart(const CKXAxPropertySet& set, size_t moreChildren);
    // The nodes of a fragment writer, each counted as a node written here.
    void Nodes(const CKXAxPropertySetUtf8Writer& fragment);

    // The nodes written at the top (not as a child of another node written here).
    size_t TopLevelNodes() const { return m_topLevel; }
    // The bytes written so far.
    size_t Size() const { return m_used; }
    // Makes room for this many more bytes at once, for a writer that knows about how much is to come: the
    // text then grows in one step instead of doubling, each time copying what it holds.
    void Reserve(size_t bytes);
    // The text written; a node still missing children is a fault of the caller (std::logic_error).
    std::string Finish() &&;
    // The same, as it lies in the writer, for a caller that only reads it (to compress it).
    std::string_view Finished() const;

private:
    void Counted(size_t nodes);
    void Opened(size_t children);
    // A property's value as its text came: UTF-8 as it is, UTF-16 converted.
    template <typename Sink>
    static void Value(Sink& sink, const Text& value);
    // Writes the node through a property set, which orders the names as its map does.
    void NodeThroughSet(std::u16string_view type, const Property* properties, size_t count, size_t children);

    propset_detail::Utf8Room m_out;
    size_t m_used = 0;
    size_t m_topLevel = 0;
    bool m_fragment;
    // The children still to come of each open node, the innermost last.
    std::vector<size_t> m_open;
};
