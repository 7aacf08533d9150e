// One record of the cache: its values' places in one block of text, and edits that keep the block small.
#include "busdata/axrecord.h"

#include <algorithm>
#include <cstdint>

CKXAxRecord::CKXAxRecord(std::initializer_list<std::u16string_view> values) {
    m_spans.reserve(values.size());
    for (std::u16string_view value : values) {
        m_spans.push_back({static_cast<uint32_t>(m_text.size()), static_cast<uint32_t>(value.size())});
        m_text.append(value);
    }
    m_count = m_spans.size();
}

void CKXAxRecord::SetAt(size_t index, std::u16string_view value) {
    Span& span = Spans().at(index);
    // The value may be one of the kept text's own, which the record may be the last to hold: held until
    // the value is copied.
    const CKXAxPropertyText kept = m_kept;
    Own();
    if (value.size() <= span.length) {
        std::copy(value.begin(), value.end(), m_text.begin() + span.offset);
        span.length = static_cast<uint32_t>(value.size());
        return;
    }
    // A longer value goes after the others; the block is written again once the room left behind would
    // outgrow the values.
    span = {static_cast<uint32_t>(m_text.size()), static_cast<uint32_t>(value.size())};
    m_text.append(value);
    if (m_text.size() > 2 * UsedLength() + 64) Compact();
}

size_t CKXAxRecord::UsedLength() const {
    size_t used = 0;
    for (const Span& span : Spans())
        used += span.length;
    return used;
}

void CKXAxRecord::Compact() {
    std::u16string text;
    text.reserve(UsedLength());
    for (Span& span : Spans()) {
        const std::u16string_view value = View(span);
        span.offset = static_cast<uint32_t>(text.size());
        text.append(value);
    }
    m_text = std::move(text);
}

void CKXAxRecord::Own() {
    if (m_kept.empty()) return;
    m_text.assign(m_kept.View());
    m_kept = CKXAxPropertyText();
}

bool CKXAxRecord::Take(std::u16string_view text) {
    m_spans.clear();
    if (!CKXAxUtil::CountStringArrayItems(text, m_count)) {
        m_count = 0;
        m_spansRead = true;
        m_kept = CKXAxPropertyText();
        m_text.clear();
        return false;
    }
    m_spansRead = m_count == 0;
    return true;
}

bool CKXAxRecord::Decode(std::u16string_view text) {
    if (!Take(text)) return false;
    // The text may be one of the record's own values: it is copied before the kept text goes.
    m_text.assign(text);
    m_kept = CKXAxPropertyText();
    return true;
}

bool CKXAxRecord::Decode(const CKXAxPropertyText& text) {
    if (!Take(text.View())) return false;
    m_kept = text;
    m_text.clear();
    return true;
}

void CKXAxRecord::ReadSpans() const {
    // The text was read whole when the record took it, so it reads again to the same count.
    (void)CKXAxUtil::DecodeStringArraySpans(Text(), m_spans);
    m_spansRead = true;
}

std::u16string CKXAxRecord::Encode() const {
    std::u16string text;
    for (const Span& span : Spans())
        CKXAxUtil::AppendStringArrayItem(View(span), text);
    return text;
}

bool operator==(const CKXAxRecord& a, const CKXAxRecord& b) {
    return std::ranges::equal(a.Spans(), b.Spans(), [&a, &b](CKXAxRecord::Span x, CKXAxRecord::Span y) {
        return a.View(x) == b.View(y);
    });
}
