// The text forms of a property set: the encoded text that replies, ZORIPS arguments and script strings
// carry, and the URL query text of request bodies.
//
//   message := "@" int int node
//   node    := int(P) int(C) str(type) val prop*P node*C
//   prop    := str(name) str(value)
//   val     := int(tag), then nothing (tag 0), a number token (tag 1) or a str (tag 3)
//
// In the length form every int ends with "*" and every str is its length followed by its code units. In
// the delimiter form ints end with a delimiter character D, and every str is its code units followed by
// D, which occurs in no string of the message.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axpropmap.h"
#include "foundation/axprops.h"
#include "foundation/axstringutils.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/text.h"

namespace {

constexpr char16_t kMessageStart = u'@';
constexpr char16_t kLengthTerminator = u'*';
constexpr std::u16string_view kPreferredDelimiters = u"`^~[%|@";
constexpr std::u16string_view kNeverDelimiters = u"0123456789-*";

enum ValueTag : int32_t { kValueEmpty = 0, kValueNumber = 1, kValueText = 3 };

// The shortest a property ("**") and a node ("****") can be written (an int may have no digits), which
// bound the room a count read from the text may reserve; and a bound on one node's properties reserved.
constexpr size_t kMinPropertyLength = 2;
constexpr size_t kMinNodeLength = 4;
constexpr size_t kMaxReservedProperties = 64;

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

size_t DigitCount(uint64_t value) {
    size_t count = 1;
    for (; value >= 10; value /= 10)
        ++count;
    return count;
}

uint64_t Magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The counting pass: the message length in the length form (without the "@"), what the delimiter form
// saves (each str's length digits), and, when a delimiter is wanted, the ASCII codes the strings use.
class MeasuringSink {
public:
    explicit MeasuringSink(bool markCharacters) : m_markCharacters(markCharacters) {}

    void Int(int64_t value) { m_lengthForm += (value < 0 ? 1 : 0) + DigitCount(Magnitude(value)) + 1; }

    void Str(std::u16string_view text) {
        const size_t digits = DigitCount(text.size());
        m_lengthForm += digits + 1 + text.size();
        m_delimiterSaving += digits;
        if (m_markCharacters) {
            for (char16_t c : text) {
                if (c > 0 && c < 128) m_used.set(c);
            }
        }
    }

    size_t LengthForm() const { return m_lengthForm; }
    size_t DelimiterSaving() const { return m_delimiterSaving; }

    std::optional<char16_t> ChooseDelimiter() const {
        for (char16_t c : kPreferredDelimiters) {
            if (!m_used.test(c)) return c;
        }
        for (char16_t c = 126; c >= 33; --c) {
            if (!m_used.test(c) && kNeverDelimiters.find(c) == std::u16string_view::npos) return c;
        }
        return std::nullopt;
    }

private:
    bool m_markCharacters;
    size_t m_lengthForm = 0;
    size_t m_delimiterSaving = 0;
    std::bitset<128> m_used;
};

// The writing pass, into the buffer the counting pass sized. It never writes past the end; a tree that
// changed between the passes shows as a buffer not filled exactly.
class WritingSink {
public:
    WritingSink(char16_t* out, char16_t* end, char16_t terminator, bool delimited)
        : m_out(out), m_end(end), m_terminator(terminator), m_delimited(delimited) {}

    void Int(int64_t value) {
        if (value < 0) Put(u'-');
        char16_t digits[20];
        size_t count = 0;
        uint64_t magnitude = Magnitude(value);
        do {
            digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count > 0)
            Put(digits[--count]);
        Put(m_terminator);
    }

    void Str(std::u16string_view text) {
        if (!m_delimited) Int(static_cast<int64_t>(text.size()));
        if (text.size() > static_cast<size_t>(m_end - m_out)) {
            m_overflow = true;
            return;
        }
        m_out = std::copy(text.begin(), text.end(), m_out);
        if (m_delimited) Put(m_terminator);
    }

    bool FilledExactly() const { return !m_overflow && m_out == m_end; }

private:
    void Put(char16_t c) {
        if (m_out == m_end) {
            m_overflow = true;
            return;
        }
        *m_out++ = c;
    }

    char16_t* m_out;
    char16_t* m_end;
    char16_t m_terminator;
    bool m_delimited;
    bool m_overflow = false;
};

// A string as the room a text that stays in it is written into: what it grows by is cleared first, which
// costs less than a second allocation for a text of a few hundred bytes.
class StringRoom {
public:
    explicit StringRoom(std::string& text) : m_text(text) {}
    char* data() { return m_text.data(); }
    size_t size() const { return m_text.size(); }
    void Grow(size_t size, size_t) { m_text.resize(size); }

private:
    std::string& m_text;
};

// The UTF-8 writer: every int and every length is ASCII, and a str's length still counts its UTF-16 code
// units, as the reader of the converted text counts them. It writes in one walk, growing its output as
// it goes: a second walk of a tree of a thousand records to size it first costs more than the few times
// the output doubles. It writes after the first `used` bytes of `out`, which may hold more room than
// that, and leaves `used` at the end of what it wrote.
template <typename Out>
class Utf8WritingSink {
public:
    Utf8WritingSink(Out& out, size_t& used) : m_out(out), m_used(used) {}

    void Int(int64_t value) {
        Room(22);
        // Most ints are lengths and counts of a few digits: a row's list, its index.
        if (value >= 0 && value < 1000) {
            char* at = m_out.data() + m_used;
            if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
            if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
            *at++ = static_cast<char>('0' + value % 10);
            *at++ = static_cast<char>(kLengthTerminator);
            m_used = static_cast<size_t>(at - m_out.data());
            return;
        }
        char digits[21];
        size_t count = 0;
        uint64_t magnitude = Magnitude(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) digits[count++] = '-';
        char* at = m_out.data() + m_used;
        while (count > 0)
            *at++ = digits[--count];
        *at++ = static_cast<char>(kLengthTerminator);
        m_used = static_cast<size_t>(at - m_out.data());
    }

    void Str(std::u16string_view text) {
        Int(static_cast<int64_t>(text.size()));
        // A code unit takes at most three bytes (a pair, two units, takes four).
        Room(3 * text.size());
        m_used = static_cast<size_t>(platform::WriteUtf8(text, m_out.data() + m_used) - m_out.data());
    }

    // A str whose UTF-8 bytes are at hand, with the UTF-16 code units they stand for.
    void Str(std::string_view bytes, size_t units) {
        Int(static_cast<int64_t>(units));
        Bytes(bytes);
    }

    void Bytes(std::string_view bytes) {
        Room(bytes.size());
        std::copy(bytes.begin(), bytes.end(), m_out.data() + m_used);
        m_used += bytes.size();
    }

private:
    void Room(size_t bytes) {
        if (m_out.size() - m_used < bytes) m_out.Grow(std::max(2 * m_out.size(), m_used + bytes), m_used);
    }

    Out& m_out;
    size_t& m_used;
};

// Reads one message. The form is a template argument, so that the length form, which every message the
// system writes has, reads each str as its length and a slice, with nothing else to decide per field.
template <bool kDelimited>
class TextReader {
public:
    TextReader(std::u16string_view text, size_t position, char16_t terminator)
        : m_begin(text.data()),
          m_at(text.data() + position),
          m_end(text.data() + text.size()),
          m_terminator(terminator) {}

    // An optional "-", decimal digits (none reads as 0) and the terminator. A value that does not fit in
    // 32 bits fails rather than wraps.
    [[gnu::always_inline]] bool Int(int32_t& value) {
        const char16_t* p = m_at;
        // The length form's ints are a few digits: with room for the longest, no digit needs a bound check.
        if (m_end - p > 11 && *p != u'-') {
            // Most are counts, tags and lengths of one digit.
            if (const uint32_t digit = static_cast<uint32_t>(p[0]) - u'0';
                digit < 10 && p[1] == m_terminator) {
                value = static_cast<int32_t>(digit);
                m_at = p + 2;
                return true;
            }
            uint32_t magnitude = 0;
            int digits = 0;
            for (; digits < 10 && IsAsciiDigit(*p); ++digits, ++p)
                magnitude = magnitude * 10 + static_cast<uint32_t>(*p - u'0');
            if (digits < 10 && *p == m_terminator) {
                value = static_cast<int32_t>(magnitude);
                m_at = p + 1;
                return true;
            }
            p = m_at;
        }
        const bool negative = p < m_end && *p == u'-';
        if (negative) ++p;
        const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
        int64_t magnitude = 0;
        for (; p < m_end && IsAsciiDigit(*p); ++p) {
            magnitude = magnitude * 10 + (*p - u'0');
            if (magnitude > limit) return false;
        }
        if (p >= m_end || *p != m_terminator) return false;
        value = static_cast<int32_t>(negative ? -magnitude : magnitude);
        m_at = p + 1;
        return true;
    }

    // An optional "-" and decimal digits, kept as text, then the terminator.
    bool NumberToken(std::u16string_view& token) {
        const char16_t* p = m_at;
        if (p < m_end && *p == u'-') ++p;
        while (p < m_end && IsAsciiDigit(*p))
            ++p;
        if (p >= m_end || *p != m_terminator) return false;
        token = std::u16string_view(m_at, static_cast<size_t>(p - m_at));
        m_at = p + 1;
        return true;
    }

    [[gnu::always_inline]] bool Str(std::u16string_view& text) {
        if constexpr (kDelimited) {
            const char16_t* end = std::find(m_at, m_end, m_terminator);
            if (end == m_end) return false;
            text = std::u16string_view(m_at, static_cast<size_t>(end - m_at));
            m_at = end + 1;
            return true;
        } else {
            int32_t length = 0;
            if (!Int(length) || length < 0 || length > m_end - m_at) return false;
            text = std::u16string_view(m_at, static_cast<size_t>(length));
            m_at += length;
            // What follows a long text (a record's next node) is read next, after the text's slice and
            // the node it goes to are made: asked for now, it has arrived by then. A prefetch never
            // faults, even past the end.
            if (length > 32) __builtin_prefetch(m_at);
            return true;
        }
    }

    bool AtEnd() const { return m_at == m_end; }
    size_t Position() const { return static_cast<size_t>(m_at - m_begin); }
    size_t Remaining() const { return static_cast<size_t>(m_end - m_at); }

private:
    const char16_t* m_begin;
    const char16_t* m_at;
    const char16_t* m_end;
    char16_t m_terminator;
};

bool FailCorrupted(CKXAxPropertySet& set, size_t position) {
    KX_ASSERT_FAILED_MSG(u"Corrupted input");
    KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Corrupted property set text at position %I64d",
             static_cast<int64_t>(position));
    set.Reset();
    return false;
}

}  // namespace

// Walks the nodes for the encoder and builds them for the decoder; a friend of the property set so it
// reads and fills nodes directly.
class CKXAxPropertySetText {
public:
    // Reads one node's own part (counts, type, value, properties) into `node`; its children follow in the
    // text, and room is made for them in its child list. The children that all open nodes claim may far
    // exceed what the text holds, so the room made for them together stays within `childRoom`, the number
    // of nodes the whole text could hold.
    template <typename Reader>
    static bool ReadNode(Reader& reader, CKXAxPropertyTextSlicer& texts, CKXAxPropertySetNode& node,
                         int32_t& childCount, size_t& childRoom) {
        int32_t propertyCount = 0;
        int32_t children = 0;
        int32_t tag = 0;
        std::u16string_view type;
        std::u16string_view value;
        if (!reader.Int(propertyCount) || !reader.Int(children) || !reader.Str(type) || !reader.Int(tag))
            return false;
        switch (tag) {
            case kValueEmpty:
                break;
            case kValueNumber:
                if (!reader.NumberToken(value)) return false;
                break;
            case kValueText:
                if (!reader.Str(value)) return false;
                break;
            case 2:
            case 4:
            case 5:
            case 6:
                KX_ASSERT_FAILED_MSG(u"Unexpected variant type");
                return false;
            default:
                return false;
        }
        texts.SliceInto(type, node.m_type);
        texts.SliceInto(value, node.m_value);
        // The counts come from the text: room is made only for what the rest of the text can hold.
        if (propertyCount > 0)
            node.m_properties.Reserve(
                std::min({static_cast<size_t>(propertyCount), reader.Remaining() / kMinPropertyLength,
                          kMaxReservedProperties}));
        for (int32_t i = 0; i < propertyCount; ++i) {
            std::u16string_view name;
            std::u16string_view text;
            if (!reader.Str(name) || !reader.Str(text)) return false;
            node.m_properties.Set(name, texts.Slice(text));
        }
        childCount = std::max(children, 0);
        if (const size_t room = std::min(static_cast<size_t>(childCount), childRoom); room > 0) {
            node.m_children.reserve(room);
            childRoom -= room;
        }
        return true;
    }

    template <typename Reader>
    static bool Decode(CKXAxPropertySet& set, Reader& reader, CKXAxPropertyTextSlicer& texts) {
        // Children are read from a stack of open nodes, each with the number of children still to come.
        struct OpenNode {
            CKXAxPropertySetNode* node;
            int32_t childrenLeft;
        };
        int32_t childCount = 0;
        size_t childRoom = reader.Remaining() / kMinNodeLength;
        if (!ReadNode(reader, texts, *set.m_pNode, childCount, childRoom)) return false;
        std::vector<OpenNode> open{{set.m_pNode, childCount}};
        while (!open.empty()) {
            OpenNode& parent = open.back();
            if (parent.childrenLeft == 0) {
                open.pop_back();
                continue;
            }
            --parent.childrenLeft;
            if (open.size() > static_cast<size_t>(CKXAxPropertySet::kMaxDecodeDepth)) {
                KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Property set text nested deeper than %d levels",
                         CKXAxPropertySet::kMaxDecodeDepth);
                return false;
            }
            auto& children = parent.node->m_children;
            children.push_back(CKXAxPropertySet::NewChildHandle());
            CKXAxPropertySetNode* child = children.back()->m_pNode;
            if (!ReadNode(reader, texts, *child, childCount, childRoom)) return false;
            // A leaf, as most records are, is done: only a node with children to come is opened.
            if (childCount > 0) open.push_back({child, childCount});
        }
        return true;
    }

    static bool Encode(const CKXAxPropertySetNode& root, std::u16string& text, bool delimiterForm) {
        MeasuringSink measure(delimiterForm);
        Walk(root, measure);

        char16_t terminator = kLengthTerminator;
        bool delimited = false;
        if (delimiterForm) {
            if (std::optional<char16_t> delimiter = measure.ChooseDelimiter()) {
                terminator = *delimiter;
                delimited = true;
            }
        }
        const size_t length = 1 + measure.LengthForm() - (delimited ? measure.DelimiterSaving() : 0);
        std::u16string encoded(length, u'\0');
        encoded[0] = kMessageStart;
        WritingSink writer(encoded.data() + 1, encoded.data() + length, terminator, delimited);
        Walk(root, writer);
        if (!writer.FilledExactly()) {
            KX_ASSERT_FAILED_MSG(u"Property set is corrupted");
            KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Property set changed while it was encoded");
            text.clear();
            return false;
        }
        text = std::move(encoded);
        return true;
    }

    static std::string EncodeUtf8(const CKXAxPropertySetNode& root) {
        std::string bytes(4096, '\0');
        bytes[0] = static_cast<char>(kMessageStart);
        size_t used = 1;
        StringRoom room(bytes);
        Utf8WritingSink writer(room, used);
        Walk(root, writer);
        bytes.resize(used);
        return bytes;
    }

    // The node and its whole tree, as Walk writes it after the leading ints.
    template <typename Sink>
    static void WalkTree(const CKXAxPropertySetNode& root, Sink& sink) {
        std::vector<const CKXAxPropertySetNode*> pending{&root};
        while (!pending.empty()) {
            const CKXAxPropertySetNode& node = *pending.back();
            pending.pop_back();
            WriteOwnPart(node, node.m_children.size(), sink);
            for (auto child = node.m_children.rbegin(); child != node.m_children.rend(); ++child) {
                pending.push_back((*child)->m_pNode);
            }
        }
    }

    // The node without its children, which it says `children` are.
    template <typename Sink>
    static void WriteOwnPart(const CKXAxPropertySetNode& node, size_t children, Sink& sink) {
        sink.Int(static_cast<int64_t>(node.m_properties.GetCount()));
        sink.Int(static_cast<int64_t>(children));
        sink.Str(node.m_type);
        sink.Int(kValueText);
        sink.Str(node.m_value);
        for (const auto& entry : node.m_properties) {
            sink.Str(entry.Key());
            sink.Str(entry.Value());
        }
    }

    static const CKXAxPropertySetNode& NodeOf(const CKXAxPropertySet& set) { return *set.m_pNode; }

private:
    // The message after "@": the two leading ints, then every node in document order.
    template <typename Sink>
    static void Walk(const CKXAxPropertySetNode& root, Sink& sink) {
        sink.Int(0);
        sink.Int(0);
        WalkTree(root, sink);
    }
};

bool CKXAxPropertySet::EncodeAsString(std::u16string& text, bool delimiterForm) const {
    return CKXAxPropertySetText::Encode(*m_pNode, text, delimiterForm);
}

std::string CKXAxPropertySet::EncodeAsUtf8() const { return CKXAxPropertySetText::EncodeUtf8(*m_pNode); }

bool CKXAxPropertySet::DecodeFromString(std::u16string_view text) {
    CKXAxPropertyTextSlicer texts(text);
    return Decode(text, texts);
}

bool CKXAxPropertySet::DecodeFromString(const CKXAxPropertyText& message) {
    CKXAxPropertyTextSlicer texts(message);
    return Decode(message.View(), texts);
}

bool CKXAxPropertySet::Decode(std::u16string_view text, CKXAxPropertyTextSlicer& texts) {
    Reset();
    if (text.empty()) return true;
    if (text[0] != kMessageStart) return FailCorrupted(*this, 0);

    // The first character after the leading digits is the terminator: "*" for the length form, anything
    // else the delimiter.
    size_t scan = 1;
    while (scan < text.size() && IsAsciiDigit(text[scan]))
        ++scan;
    char16_t terminator = kLengthTerminator;
    bool delimited = false;
    if (scan < text.size() && text[scan] != kLengthTerminator) {
        if (text[scan] == u'\0') return FailCorrupted(*this, scan);
        terminator = text[scan];
        delimited = true;
    }

    const auto read = [&](auto reader) {
        int32_t version = 0;
        int32_t ignored = 0;
        if (!reader.Int(version) || version != 0 || !reader.Int(ignored))
            return FailCorrupted(*this, reader.Position());
        if (!CKXAxPropertySetText::Decode(*this, reader, texts) || !reader.AtEnd())
            return FailCorrupted(*this, reader.Position());
        return true;
    };
    return delimited ? read(TextReader<true>(text, 1, terminator))
                     : read(TextReader<false>(text, 1, terminator));
}

bool CKXAxPropertySet::GetQueryString(std::u16string& text) const {
    text.clear();
    auto fail = [&text] {
        text.clear();
        KX_ASSERT_FAILED_MSG(u"Cannot escape a property for the URL query");
        return false;
    };
    for (const auto& entry : m_pNode->m_properties) {
        if (!text.empty()) text.push_back(u'&');
        if (!AppendURLEncodedUTF8(entry.Key(), text)) return fail();
        text.push_back(u'=');
        if (!AppendURLEncodedUTF8(entry.Value(), text)) return fail();
    }
    return true;
}

namespace {

// The order in which a new property map lists these names, inserted in this order (see
// foundation/axpropmap.h): buckets ascending, each chain newest first, while no rebuild has happened.
// False when a rebuild would happen, or a name repeats: the caller then asks a real map.
constexpr size_t kMostWithoutRebuild = propmap_detail::kInitialBucketCount * 9 / 4;

// The text, written on its own as a sink writes it.
template <typename Write>
std::string Written(Write write) {
    std::string out;
    size_t used = 0;
    StringRoom room(out);
    Utf8WritingSink sink(room, used);
    write(sink);
    out.resize(used);
    return out;
}

template <typename Item, typename NameOf>
bool MapOrder(const Item* first, size_t count, NameOf nameOf,
              std::array<uint8_t, kMostWithoutRebuild>& order) {
    if (count > kMostWithoutRebuild) return false;
    std::array<uint32_t, kMostWithoutRebuild> buckets{};
    for (size_t i = 0; i < count; ++i) {
        const std::u16string_view name = nameOf(first[i]);
        for (size_t j = 0; j < i; ++j) {
            if (name == nameOf(first[j])) return false;
        }
        buckets[i] = propmap_detail::HashName(name) % propmap_detail::kInitialBucketCount;
        // Insertion sort: a few names each.
        size_t at = i;
        for (; at > 0 && buckets[order[at - 1]] >= buckets[i]; --at)
            order[at] = order[at - 1];
        order[at] = static_cast<uint8_t>(i);
    }
    return true;
}

}  // namespace

// A fragment grows from nothing; a message starts with the room a short reply takes.
CKXAxPropertySetUtf8Writer::CKXAxPropertySetUtf8Writer(bool fragment)
    : m_out(fragment ? 0 : 4096), m_fragment(fragment) {
    if (!fragment) {
        m_out.data()[0] = static_cast<char>(kMessageStart);
        m_used = 1;
        Utf8WritingSink sink(m_out, m_used);
        sink.Int(0);
        sink.Int(0);
    }
}

void CKXAxPropertySetUtf8Writer::Counted(size_t nodes) {
    if (m_open.empty()) {
        m_topLevel += nodes;
        return;
    }
    if (nodes > m_open.back()) throw std::logic_error("more children written than the node has");
    m_open.back() -= nodes;
}

void CKXAxPropertySetUtf8Writer::Opened(size_t children) {
    if (children > 0) m_open.push_back(children);
    while (!m_open.empty() && m_open.back() == 0)
        m_open.pop_back();
}

template <typename Sink>
void CKXAxPropertySetUtf8Writer::Value(Sink& sink, const Text& value) {
    if (value.m_isUtf8)
        sink.Str(value.m_utf8, value.m_units);
    else
        sink.Str(value.m_utf16);
}

void CKXAxPropertySetUtf8Writer::Node(std::u16string_view type, std::initializer_list<Property> properties,
                                      size_t children) {
    std::array<uint8_t, kMostWithoutRebuild> order{};
    if (MapOrder(
            properties.begin(), properties.size(), [](const Property& property) { return property.name; },
            order)) {
        Counted(1);
        Utf8WritingSink sink(m_out, m_used);
        sink.Int(static_cast<int64_t>(properties.size()));
        sink.Int(static_cast<int64_t>(children));
        sink.Str(type);
        sink.Int(kValueText);
        sink.Str(std::u16string_view());
        for (size_t i = 0; i < properties.size(); ++i) {
            const Property& property = properties.begin()[order[i]];
            sink.Str(property.name);
            Value(sink, property.value);
        }
        Opened(children);
    } else {
        NodeThroughSet(type, properties.begin(), properties.size(), children);
    }
}

CKXAxPropertySetUtf8Writer::Form::Form(std::u16string_view type,
                                       std::initializer_list<std::u16string_view> names)
    : m_typeName(type), m_names(names.begin(), names.end()) {
    m_count = Written([&](auto& sink) { sink.Int(static_cast<int64_t>(names.size())); });
    m_type = Written([&](auto& sink) {
        sink.Str(type);
        sink.Int(kValueText);
        sink.Str(std::u16string_view());
    });
    std::array<uint8_t, kMostWithoutRebuild> order{};
    m_ordered = MapOrder(
        names.begin(), names.size(), [](std::u16string_view name) { return name; }, order);
    if (!m_ordered) return;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string_view name = names.begin()[order[i]];
        m_written.emplace_back(Written([name](auto& sink) { sink.Str(name); }), order[i]);
    }
}

void CKXAxPropertySetUtf8Writer::Node(const Form& form, std::initializer_list<Text> values, size_t children) {
    if (values.size() != form.m_names.size())
        throw std::logic_error("a node of a form takes a value for each of its names");
    if (!form.m_ordered) {
        std::vector<Property> properties;
        properties.reserve(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            properties.push_back({form.m_names[i], values.begin()[i]});
        NodeThroughSet(form.m_typeName, properties.data(), properties.size(), children);
        return;
    }
    Counted(1);
    Utf8WritingSink sink(m_out, m_used);
    sink.Bytes(form.m_count);
    sink.Int(static_cast<int64_t>(children));
    sink.Bytes(form.m_type);
    for (const auto& [name, index] : form.m_written) {
        sink.Bytes(name);
        Value(sink, values.begin()[index]);
    }
    Opened(children);
}

CKXAxPropertySetUtf8Writer::Pattern::Pattern(const Form& form, std::initializer_list<Text> values,
                                             size_t hole, size_t children)
    : m_children(children), m_hole(hole) {
    if (values.size() != form.m_names.size() || hole >= values.size())
        throw std::logic_error(
            "a pattern of a form takes a value for each of its names, one of them its hole");
    if (!form.m_ordered) {
        m_form = &form;
        for (const Text& value : values)
            m_values.push_back(value.m_isUtf8 ? platform::FromUtf8(value.m_utf8)
                                              : std::u16string(value.m_utf16));
        return;
    }
    auto written = form.m_written.begin();
    m_before = Written([&](auto& sink) {
        sink.Bytes(form.m_count);
        sink.Int(static_cast<int64_t>(children));
        sink.Bytes(form.m_type);
        for (; written->second != hole; ++written) {
            sink.Bytes(written->first);
            Value(sink, values.begin()[written->second]);
        }
        sink.Bytes(written->first);
    });
    m_after = Written([&](auto& sink) {
        for (++written; written != form.m_written.end(); ++written) {
            sink.Bytes(written->first);
            Value(sink, values.begin()[written->second]);
        }
    });
}

void CKXAxPropertySetUtf8Writer::Node(const Pattern& pattern, const Text& value) {
    if (pattern.m_form) {
        std::vector<Property> properties;
        properties.reserve(pattern.m_values.size());
        for (size_t i = 0; i < pattern.m_values.size(); ++i)
            properties.push_back(
                {pattern.m_form->m_names[i], i == pattern.m_hole ? value : Text(pattern.m_values[i])});
        NodeThroughSet(pattern.m_form->m_typeName, properties.data(), properties.size(), pattern.m_children);
        return;
    }
    Counted(1);
    Utf8WritingSink sink(m_out, m_used);
    sink.Bytes(pattern.m_before);
    Value(sink, value);
    sink.Bytes(pattern.m_after);
    Opened(pattern.m_children);
}

void CKXAxPropertySetUtf8Writer::NodeThroughSet(std::u16string_view type, const Property* properties,
                                                size_t count, size_t children) {
    Counted(1);
    CKXAxPropertySet set(type);
    for (size_t i = 0; i < count; ++i) {
        const Text& value = properties[i].value;
        set.SetProperty(properties[i].name,
                        value.m_isUtf8 ? platform::FromUtf8(value.m_utf8) : std::u16string(value.m_utf16));
    }
    Utf8WritingSink sink(m_out, m_used);
    CKXAxPropertySetText::WriteOwnPart(CKXAxPropertySetText::NodeOf(set), children, sink);
    Opened(children);
}

void CKXAxPropertySetUtf8Writer::Tree(const CKXAxPropertySet& set) {
    Counted(1);
    Utf8WritingSink sink(m_out, m_used);
    CKXAxPropertySetText::WalkTree(CKXAxPropertySetText::NodeOf(set), sink);
    Opened(0);
}

void CKXAxPropertySetUtf8Writer::OwnPart(const CKXAxPropertySet& set, size_t moreChildren) {
    Counted(1);
    Utf8WritingSink sink(m_out, m_used);
    const size_t children = static_cast<size_t>(set.GetChildCount()) + moreChildren;
    CKXAxPropertySetText::WriteOwnPart(CKXAxPropertySetText::NodeOf(set), children, sink);
    Opened(children);
}

void CKXAxPropertySetUtf8Writer::Nodes(const CKXAxPropertySetUtf8Writer& fragment) {
    if (!fragment.m_fragment || !fragment.m_open.empty())
        throw std::logic_error("only the whole nodes of a fragment can be taken");
    // Its own bytes would be read from the room that taking them frees.
    if (&fragment == this) throw std::logic_error("a fragment cannot take its own nodes");
    Counted(fragment.m_topLevel);
    Utf8WritingSink sink(m_out, m_used);
    sink.Bytes(std::string_view(fragment.m_out.data(), fragment.m_used));
    Opened(0);
}

void CKXAxPropertySetUtf8Writer::Reserve(size_t bytes) {
    if (m_out.size() - m_used < bytes) m_out.Grow(m_used + bytes, m_used);
}

std::string CKXAxPropertySetUtf8Writer::Finish() && { return std::string(Finished()); }

std::string_view CKXAxPropertySetUtf8Writer::Finished() const {
    if (!m_open.empty()) throw std::logic_error("a node of the message misses children");
    return std::string_view(m_out.data(), m_used);
}

namespace propset_detail {

Utf8Room::Utf8Room(size_t room)
    : m_bytes(room > 0 ? std::make_unique_for_overwrite<char[]>(room) : nullptr), m_size(room) {}

void Utf8Room::Grow(size_t size, size_t used) {
    if (size <= m_size) return;
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(size);
    if (used > 0) std::memcpy(bytes.get(), m_bytes.get(), used);
    m_bytes = std::move(bytes);
    m_size = size;
}

}  // namespace propset_detail
