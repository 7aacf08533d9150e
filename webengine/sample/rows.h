// The records a business component holds for the client. A page read from the store is written, as it
// is read, straight into the lists its rows go to the client as; a row's values are taken out of its list
// only when something reads them. A page of a thousand records that is sent and of which only the active
// record is read so makes one text, not fifteen thousand strings that are then encoded again.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sample {

using Values = std::vector<std::string>;  // one record: a value per field, in the client's forms

namespace rows_detail {

// The most bytes of a list item's length and its "*".
constexpr size_t kListItemHead = 24;

// Copies the text to `to` and answers whether it is ASCII, eight bytes at a time: most values of a page are
// shorter than the sixteen bytes from which a compiler's vector loop starts, and a call of memcpy costs
// more than such a copy.
inline bool CopyAscii(std::string_view text, char* to) {
    const char* from = text.data();
    const size_t size = text.size();
    uint64_t high = 0;
    if (size >= 8) {
        uint64_t word;
        for (size_t i = 0; i + 8 <= size; i += 8) {
            std::memcpy(&word, from + i, 8);
            std::memcpy(to + i, &word, 8);
            high |= word;
        }
        // The last eight bytes, over some copied already when the size is no multiple of eight.
        std::memcpy(&word, from + size - 8, 8);
        std::memcpy(to + size - 8, &word, 8);
        high |= word;
    } else if (size >= 4) {
        uint32_t first, last;
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + size - 4, 4);
        std::memcpy(to, &first, 4);
        std::memcpy(to + size - 4, &last, 4);
        high = first | last;
    } else {
        for (size_t i = 0; i < size; ++i) {
            to[i] = from[i];
            high |= static_cast<unsigned char>(from[i]);
        }
    }
    return (high & 0x8080808080808080u) == 0;
}

// A list item's length and its "*" at `at`; answers their end.
inline char* WriteItemHead(size_t length, char* at) {
    if (length < 10) {
        *at++ = static_cast<char>('0' + length);
    } else if (length < 100) {
        *at++ = static_cast<char>('0' + length / 10);
        *at++ = static_cast<char>('0' + length % 10);
    } else {
        at = std::to_chars(at, at + kListItemHead - 1, length).ptr;
    }
    *at++ = '*';
    return at;
}

}  // namespace rows_detail

// Rows as the client gets them: each row's values as one list ("length*text" each, the length in UTF-16
// code units, as CKXAxUtil::EncodeStringArray writes it) in UTF-8, one row after another.
class RowLists {
public:
    size_t size() const { return rows_.size(); }
    std::string_view List(size_t row) const {
        const size_t start = row == 0 ? 0 : rows_[row - 1].end;
        return std::string_view(text_.get() + start, rows_[row].end - start);
    }
    // The UTF-16 code units the row's list stands for.
    size_t Units(size_t row) const { return rows_[row].units; }
    size_t Bytes() const { return used_; }

    // A row's values, each added after the one before, then the row ended. An ASCII value is its own
    // UTF-8 and is written as it is copied; another is not written, and answers false.
    bool AddAscii(std::string_view value) {
        if (room_ - used_ < value.size() + rows_detail::kListItemHead)
            Room(value.size() + rows_detail::kListItemHead);
        char* const start = text_.get() + used_;
        char* const at = rows_detail::WriteItemHead(value.size(), start);
        if (!rows_detail::CopyAscii(value, at)) return false;
        units_ += static_cast<size_t>(at - start) + value.size();
        used_ = static_cast<size_t>(at + value.size() - text_.get());
        return true;
    }
    // Any value, converted as the converters of a tree's text convert it: the list then holds another
    // text than a value that is not ASCII.
    void AddValue(std::string_view value);
    void EndRow();
    // The list of the row not yet ended, as far as it is written.
    std::string_view OpenRow() const {
        const size_t start = rows_.empty() ? 0 : rows_.back().end;
        return std::string_view(text_.get() + start, used_ - start);
    }
    // Room for about this many bytes at once.
    void Reserve(size_t bytes) { Room(bytes); }

private:
    struct Row {
        size_t end;    // in the text
        size_t units;  // of the row's list
    };

    // Room for this many more bytes.
    void Room(size_t bytes);

    // Not a std::string: its room would be cleared before it is written.
    std::unique_ptr<char[]> text_;
    size_t used_ = 0;
    size_t room_ = 0;
    std::vector<Row> rows_;
    size_t units_ = 0;  // of the open row
    std::u16string wide_;
    std::string converted_;
};

// The rows of a component, used as a vector of Values is (the names are those of std::vector). Reading a
// row through a component that can be changed, or changing the rows, takes every value out of the lists
// and drops them; the lists are then made from the values when asked for.
class Rows {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Values& operator[](size_t row) const;
    Values& operator[](size_t row);
    std::vector<Values>::const_iterator begin() const;
    std::vector<Values>::const_iterator end() const;

    void clear();
    void push_back(Values values);
    void insert(size_t index, Values values);
    void erase(size_t index);

    // A page of at most `rows` rows read from the store in place of the rows: each row begun, its values
    // added in field order, then ended.
    void BeginPage(size_t rows);
    void BeginRow();
    void AddValue(std::string_view value) {
        ++field_;
        if (rowKept_ || !lists_->AddAscii(value)) AddKept(value);
    }
    void EndRow() { lists_->EndRow(); }

    // The rows' lists: the page's as it was read, or made from the values.
    std::shared_ptr<const RowLists> Lists() const;

private:
    // A value of a row whose values are kept as they are, since one of them is not ASCII.
    void AddKept(std::string_view value);
    void Decode(size_t row) const;
    void DecodeAll() const;
    // The values become the rows; the lists are dropped.
    void Own();

    // Kept past `count_` for the room of their strings.
    mutable std::vector<Values> values_;
    // Whether each row's values are taken out of the lists (or were never in them as they are).
    mutable std::vector<char> decoded_;
    std::shared_ptr<RowLists> lists_;
    size_t count_ = 0;
    size_t field_ = 0;  // values added to the row being read
    bool rowKept_ = false;
    // The bytes of a row's list in the last page read, about: the room a page's lists take at once.
    size_t rowBytes_ = 256;
};

}  // namespace sample
