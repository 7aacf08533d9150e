// CKXAxRecord: one record of a business component's cache, its values in field order. The values lie in
// one block of text, each at its own place: a row of a reply is taken as the string-array text it came
// in, copied whole, so that applying a page of a thousand rows copies a thousand texts instead of making
// a string of every value. A decoded text is checked and its values counted at once, but their places
// are read only when a value is first asked for: a list shows a page of the thousand rows a query brings.
// A row of a decoded reply is not even copied: the record keeps the reply's text, which shares the block
// of the reply's message, until one of its values is written.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axproptext.h"
#include "foundation/axutil.h"

class CKXAxRecord {
public:
    CKXAxRecord() = default;
    // A record of these values, in this order.
    CKXAxRecord(std::initializer_list<std::u16string_view> values);

    size_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    void Reserve(size_t count) { m_spans.reserve(count); }

    // The value at the index; out of range throws, as a vector's checked access does.
    std::u16string_view GetAt(size_t index) const { return View(Spans().at(index)); }
    std::u16string_view operator[](size_t index) const { return View(Spans()[index]); }
    // Replaces the value at the index (which must lie within the record).
    void SetAt(size_t index, std::u16string_view value);

    // The record becomes the items of the string-array text, its storage reused. False for a malformed
    // text, and the record is then empty.
    bool Decode(std::u16string_view text);
    // The same, keeping the text itself rather than a copy of its characters.
    bool Decode(const CKXAxPropertyText& text);
    // The values in the string-array form.
    std::u16string Encode() const;

    friend bool operator==(const CKXAxRecord& a, const CKXAxRecord& b);

private:
    using Span = CKXAxUtil::StringSpan;

    // The values' text: the one kept, or the record's own once a value was written.
    std::u16string_view Text() const { return m_kept.empty() ? std::u16string_view(m_text) : m_kept.View(); }
    std::u16string_view View(Span span) const {
        return std::u16string_view(Text().data() + span.offset, span.length);
    }
    // Counts and checks a text the record takes, its values' places to be read again; false, with the
    // record emptied, for a malformed one.
    bool Take(std::u16string_view text);
    // The kept text becomes the record's own, to be written.
    void Own();
    // The values' places, read from the text the first time they are needed.
    const std::vector<Span>& Spans() const {
        if (!m_spansRead) ReadSpans();
        return m_spans;
    }
    std::vector<Span>& Spans() {
        if (!m_spansRead) ReadSpans();
        return m_spans;
    }
    void ReadSpans() const;
    // The units the values take, without the room that replaced values left.
    size_t UsedLength() const;
    // Writes the values again back to back, dropping the room that replaced values left.
    void Compact();

    // A kept text, or empty when the values are in m_text.
    CKXAxPropertyText m_kept;
    std::u16string m_text;
    // Valid once m_spansRead is set; until then the text holds m_count values not yet placed.
    mutable std::vector<Span> m_spans;
    size_t m_count = 0;
    mutable bool m_spansRead = true;
};
