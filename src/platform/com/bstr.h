// BSTR: the automation string, an owned UTF-16 text that can also be null. Some results tell null from
// empty (a failed send answers a null text, an empty barcode is null); everywhere else a null BSTR reads as
// the empty text, which is what Text() and comparisons do. In-parameters are `const BSTR&`, out-parameters
// `BSTR*`, and the value is copied or moved like any string, so ownership never needs spelling out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class BSTR {
public:
    BSTR() = default;  // null
    BSTR(std::nullptr_t) {}
    BSTR(const char16_t* text) {  // a null pointer gives the null BSTR
        if (text) text_.emplace(text);
    }
    BSTR(std::u16string_view text) : text_(std::in_place, text) {}
    BSTR(std::u16string text) : text_(std::move(text)) {}

    bool IsNull() const { return !text_.has_value(); }
    // The text; empty for a null BSTR.
    const std::u16string& Text() const { return text_ ? *text_ : Empty(); }
    size_t Length() const { return text_ ? text_->size() : 0; }
    // True for null and for the empty text.
    bool IsEmpty() const { return Length() == 0; }

    // Compares the texts: a null BSTR equals the empty one.
    friend bool operator==(const BSTR& a, const BSTR& b) { return a.Text() == b.Text(); }
    friend bool operator==(const BSTR& a, std::u16string_view b) { return a.Text() == b; }
    friend bool operator==(const BSTR& a, const std::u16string& b) { return a.Text() == b; }
    friend bool operator==(const BSTR& a, const char16_t* b) { return a.Text() == (b ? b : u""); }

private:
    static const std::u16string& Empty() {
        static const std::u16string empty;
        return empty;
    }

    std::optional<std::u16string> text_;
};
