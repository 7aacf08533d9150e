#include "webengine/sample/rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/base/text.h"

namespace sample {

namespace {

using rows_detail::kListItemHead;
using rows_detail::WriteItemHead;

// The first `most` values of a list whose values are ASCII into `values`, reusing the room of its strings.
void ReadList(std::string_view list, Values& values, size_t most = SIZE_MAX) {
    size_t count = 0;
    const char* at = list.data();
    const char* const end = at + list.size();
    while (at < end && count < most) {
        size_t length = 0;
        for (; *at != '*'; ++at)
            length = length * 10 + static_cast<size_t>(*at - '0');
        ++at;
        if (count == values.size()) values.emplace_back();
        values[count++].assign(at, length);
        at += length;
    }
    values.resize(count);
}

}  // namespace

void RowLists::Room(size_t bytes) {
    if (room_ - used_ >= bytes) return;
    const size_t room = std::max(2 * room_, used_ + bytes);
    std::unique_ptr<char[]> text(new char[room]);
    if (used_ > 0) std::memcpy(text.get(), text_.get(), used_);
    text_ = std::move(text);
    room_ = room;
}

// Text that is not ASCII goes through UTF-16 as the converters of a tree's text take it, so that a broken
// sequence is written as they write it (each byte of it then takes the three bytes of a replacement
// character at most).
void RowLists::AddValue(std::string_view value) {
    if (AddAscii(value)) return;
    Room(3 * value.size() + kListItemHead);
    char* const start = text_.get() + used_;
    wide_.clear();
    platform::AppendFromUtf8(value, wide_);
    converted_ = platform::ToUtf8(wide_);
    char* const at = WriteItemHead(wide_.size(), start);
    units_ += static_cast<size_t>(at - start) + wide_.size();
    used_ = static_cast<size_t>(std::copy(converted_.begin(), converted_.end(), at) - text_.get());
}

void RowLists::EndRow() {
    rows_.push_back({used_, units_});
    units_ = 0;
}

const Values& Rows::operator[](size_t row) const {
    Decode(row);
    return values_[row];
}

Values& Rows::operator[](size_t row) {
    Own();
    return values_[row];
}

std::vector<Values>::const_iterator Rows::begin() const {
    DecodeAll();
    return values_.cbegin();
}

std::vector<Values>::const_iterator Rows::end() const {
    DecodeAll();
    return values_.cbegin() + static_cast<std::ptrdiff_t>(count_);
}

void Rows::clear() {
    lists_.reset();
    count_ = 0;
}

void Rows::push_back(Values values) { insert(count_, std::move(values)); }

void Rows::insert(size_t index, Values values) {
    Own();
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), std::move(values));
    ++count_;
}

void Rows::erase(size_t index) {
    Own();
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
    --count_;
}

void Rows::BeginPage(size_t rows) {
    if (lists_ && lists_->size() > 0) rowBytes_ = lists_->Bytes() / lists_->size() + 16;
    // The last page's lists go first, so that their room, which no reply holds any more, takes the new.
    lists_.reset();
    lists_ = std::make_shared<RowLists>();
    lists_->Reserve(rows * rowBytes_);
    count_ = 0;
}

void Rows::BeginRow() {
    if (count_ == values_.size()) values_.emplace_back();
    if (decoded_.size() < values_.size()) decoded_.resize(values_.size());
    decoded_[count_++] = 0;
    field_ = 0;
    rowKept_ = false;
}

void Rows::AddKept(std::string_view value) {
    Values& values = values_[count_ - 1];
    if (!rowKept_) {
        // The values before it are ASCII, as the list holds them.
        ReadList(lists_->OpenRow(), values, field_ - 1);
        rowKept_ = true;
        decoded_[count_ - 1] = 1;
    }
    lists_->AddValue(value);
    values.emplace_back(value);
}

std::shared_ptr<const RowLists> Rows::Lists() const {
    if (lists_) return lists_;
    auto lists = std::make_shared<RowLists>();
    for (size_t row = 0; row < count_; ++row) {
        for (const std::string& value : values_[row])
            lists->AddValue(value);
        lists->EndRow();
    }
    return lists;
}

void Rows::Decode(size_t row) const {
    if (!lists_ || decoded_[row]) return;
    ReadList(lists_->List(row), values_[row]);
    decoded_[row] = 1;
}

void Rows::DecodeAll() const {
    if (!lists_) return;
    for (size_t row = 0; row < count_; ++row)
        Decode(row);
}

void Rows::Own() {
    if (!lists_) return;
    DecodeAll();
    lists_.reset();
    values_.resize(count_);
}

}  // namespace sample
