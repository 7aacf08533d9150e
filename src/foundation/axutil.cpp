/*
 * Converts short texts between the forms that script, HTML, URLs, search values and replies need,
 * mostly in one forward pass over a view that builds a fresh string. The functions keep no mutable
 * state between calls, so no order of calls is required. Larger conversions are layered on smaller
 * ones: attribute escaping is script escaping followed by HTML encoding, and query parsing and
 * building go through the URL encoder and decoder. The string-array decoders share one reader that
 * hands each item to a callback, so they agree on what is malformed; the counter tries a shorter
 * scan first and falls back to that reader.
 */
#include "foundation/axutil.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/axstringutils.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

constexpr uint64_t kUnconvertibleTimeMillis = 1231231231230;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Folds only A to Z and leaves other characters alone, so a match found through it covers exactly
// as many units as the pattern has. The replacements in EscapeScriptInURL depend on that.
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Position of `pattern` (ASCII) in `text` at or after `from`, matched without regard to ASCII case.
size_t FindNoCase(std::u16string_view text, std::u16string_view pattern, size_t from) {
    if (pattern.size() > text.size()) return std::u16string_view::npos;
    // The bound is written as a sum, so a start position beyond the end simply ends the search
    // instead of wrapping an unsigned subtraction.
    for (size_t at = from; at + pattern.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < pattern.size() && AsciiLower(text[at + i]) == AsciiLower(pattern[i]))
            ++i;
        if (i == pattern.size()) return at;
    }
    return std::u16string_view::npos;
}

void AppendCodePoint(std::u16string& out, uint32_t code) {
    if (code <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(code));
    } else if (code <= 0x10FFFF) {
        // Code points above 0xFFFF become a surrogate pair: the 20 bits left after the subtraction
        // are split into two halves of ten. U+1F600 leaves 0xF600, which gives 0xD800 + 0x3D =
        // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
        out.push_back(u'\uFFFD');
    }
}

struct ScriptForm {
    std::u16string_view raw;
    std::u16string_view escaped;
};

// The tag forms for script end, object and applet stop before the closing bracket, so they match
// whether or not attributes follow. The escaped forms spell lower-case letters, so a replaced
// "SCRIPT:" decodes to "script:".
constexpr std::array<ScriptForm, 5> kScriptForms = {{
    {u"script:", u"%73%63%72%69%70%74%3A"},
    {u"<script>", u"%3C%73%63%72%69%70%74%3E"},
    {u"</script", u"%3C%2F%73%63%72%69%70%74"},
    {u"<object", u"%3C%6F%62%6A%65%63%74"},
    {u"<applet", u"%3C%61%70%70%6C%65%74"},
}};

// Reads a length field the way the C library's wide-string-to-integer conversion does: leading blanks,
// an optional sign, then digits up to the first other character; a value past 32 bits saturates, and a
// field without digits reads as 0.
int64_t ReadLengthField(std::u16string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == u' ' || (field[i] >= u'\t' && field[i] <= u'\r')))
        ++i;
    bool negative = false;
    // The sign is stepped over in both cases; only a minus is remembered.
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+')) negative = field[i++] == u'-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
        // The cap is one more than INT32_MAX so that the magnitude of INT32_MIN survives until the
        // sign is applied: "-2147483648" stays exact, while the same digits without a sign are cut
        // to 2147483647 below. Capping at each digit also keeps the 64-bit product from
        // overflowing, however long the field is.
        value = std::min<int64_t>(value * 10 + (field[i] - u'0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) return std::max<int64_t>(-value, INT32_MIN);
    return std::min<int64_t>(value, INT32_MAX);
}

// Whether the query part of `base` has a parameter named `key` (escaped): the name followed by "=" at the
// start or after "?" or "&", never inside another name.
bool HasParameter(std::u16string_view base, std::u16string_view key) {
    const std::u16string needle = std::u16string(key) + u"=";
    // A hit inside a longer name does not end the search. For key "id" in "userid=1&id=2" the
    // first hit at 4 follows "r" and is passed over; the one at 9 follows "&" and counts.
    for (size_t at = base.find(needle); at != std::u16string_view::npos; at = base.find(needle, at + 1)) {
        if (at == 0 || base[at - 1] == u'?' || base[at - 1] == u'&') return true;
    }
    return false;
}

// Hands each item of a string-array text to `take` in order; false, traced, when the text is malformed
// (the items before the fault were handed over).
template <typename Take>
bool ReadStringArray(std::u16string_view text, Take&& take) {
    // An empty text skips the loop and is a valid array without items.
    size_t position = 0;
    while (position < text.size()) {
        // Lengths as writers write them, plain digits right before the "*", are read in one pass; any
        // other field as the general reader reads it.
        int64_t length = 0;
        size_t star = position;
        // Nine digits at most are read here, so the length stays below 1,000,000,000. A longer
        // field finds no "*" in time and goes to the general reader, which saturates.
        for (; star < text.size() && star - position < 9 && text[star] >= u'0' && text[star] <= u'9'; ++star)
            length = length * 10 + (text[star] - u'0');
        if (star == position || star == text.size() || text[star] != u'*') {
            // The search starts again at the item's beginning, and the length gathered so far is
            // replaced. An empty field is an error only at the very start of the text; later it
            // reads as length 0, so "1*a*" holds "a" and an empty item.
            star = text.find(u'*', position);
            if (star == std::u16string_view::npos || star == 0) {
                KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Malformed string array at position %I64d",
                         static_cast<int64_t>(position));
                return false;
            }
            length = ReadLengthField(text.substr(position, star - position));
        }
        position = star + 1;
        // Zero and negative lengths both give an empty item and consume nothing after the "*", so
        // the next length field begins right there.
        if (length <= 0) {
            take(std::u16string_view());
            continue;
        }
        // The position is at most the text's size here, so the subtraction cannot wrap. In "5*abc"
        // the length 5 exceeds the 3 characters left, and the item is refused rather than
        // shortened.
        if (static_cast<uint64_t>(length) > text.size() - position) {
            KX_ASSERT_FAILED_MSG(u"String array text ended early");
            KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"String array item of %I64d characters ends early",
                     length);
            return false;
        }
        // The item is a view into the caller's text, so a callback that keeps it must copy it or
        // record its place.
        take(text.substr(position, static_cast<size_t>(length)));
        position += static_cast<size_t>(length);
    }
    return true;
}

}  // namespace

uint64_t CKXAxUtil::GetCurrentTimeMillis() {
    // A negative reading, a clock set before 1970, would turn into a huge number when cast to
    // unsigned, so the fixed value is returned instead.
    const int64_t now = platform::CurrentClock().UnixTimeMs();
    return now < 0 ? kUnconvertibleTimeMillis : static_cast<uint64_t>(now);
}

bool CKXAxUtil::ParseHex(std::u16string_view text, int& value) {
    uint32_t accumulated = 0;  // wraps like the 32-bit value it becomes
    bool complete = true;
    for (char16_t c : text) {
        uint32_t digit = 0;
        if (IsDigit(c)) {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            complete = false;
            break;
        }
        // Excess leading digits are shifted out and do not count as an error: "123456789" yields
        // 0x23456789 and true. "1Fg" yields 31 and false.
        accumulated = accumulated * 16 + digit;
    }
    value = static_cast<int>(accumulated);
    return complete;
}

std::u16string CKXAxUtil::SubstituteArgs(std::u16string_view text, const CKXAtlStringArray& args) {
    std::u16string out;
    out.reserve(text.size());
    const uint64_t count = args.GetCount();
    size_t i = 0;
    while (i < text.size()) {
        // A placeholder is "%" and a number from 1 to the argument count, written without leading zeros.
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            uint64_t number = 0;
            uint64_t matched = 0;
            size_t matchedLength = 0;
            for (size_t j = i + 1; j < text.size() && IsDigit(text[j]); ++j) {
                number = number * 10 + (text[j] - u'0');
                // More digits can only make the number larger, so no longer placeholder can match
                // once it exceeds the argument count. Stopping here also keeps a long run of
                // digits from overflowing it.
                if (number > count) break;
                // Remembers the longest match so far. With 12 arguments, "%123" matches 1, then
                // 12, and stops at 123, so the twelfth argument is inserted and "3" stays as text.
                matched = number;
                matchedLength = j - i;
            }
            if (matched != 0) {
                out += args[matched - 1];
                i += 1 + matchedLength;
                continue;
            }
        }
        // A "%" without a matching argument lands here too and is copied, and its digits follow as
        // ordinary characters.
        out.push_back(text[i++]);
    }
    return out;
}

std::u16string CKXAxUtil::HTMLDecode(std::u16string_view text) {
    if (text.find(u'&') == std::u16string_view::npos) return std::u16string(text);
    static constexpr std::array<std::pair<std::u16string_view, char16_t>, 5> kEntities = {{
        {u"&lt;", u'<'},
        {u"&gt;", u'>'},
        {u"&amp;", u'&'},
        {u"&quot;", u'"'},
        {u"&nbsp;", u' '},
    }};
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'&') {
            out.push_back(text[i++]);
            continue;
        }
        // Decoded characters go to the output and are not scanned again, so "&amp;lt;" becomes
        // "&lt;" and not "<".
        const std::u16string_view rest = text.substr(i);
        if (rest.starts_with(u"&#")) {
            const size_t end = rest.find(u';');
            if (end == std::u16string_view::npos)
                break;  // a reference cut off by the end of the text is dropped
            uint32_t code = 0;
            for (size_t j = 2; j < end && IsDigit(rest[j]); ++j) {
                code = code * 10 + (rest[j] - u'0');
                // The cap leaves room for the next step, since 0x110000 * 10 + 9 still fits 32
                // bits. AppendCodePoint then writes U+FFFD for it.
                if (code > 0x10FFFF)
                    code = 0x110000;  // out of range: stays out of range however many digits follow
            }
            // A reference whose number is 0, or that has no decimal digit after "&#", adds nothing
            // but is still consumed through its semicolon.
            if (code != 0) AppendCodePoint(out, code);
            i += end + 1;
            continue;
        }
        bool decoded = false;
        for (const auto& [entity, character] : kEntities) {
            if (rest.starts_with(entity)) {
                out.push_back(character);
                i += entity.size();
                decoded = true;
                break;
            }
        }
        if (!decoded) out.push_back(text[i++]);
    }
    return out;
}

// Text that is already encoded is encoded again: "&lt;" becomes "&amp;lt;". One call of HTMLDecode
// therefore undoes exactly one call of this.
std::u16string CKXAxUtil::HTMLEncode(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'"':
                out += u"&quot;";
                break;
            case u'&':
                out += u"&amp;";
                break;
            case u'\'':
                // HTML 4 defines no named entity for the apostrophe. HTMLDecode reads this one
                // back through its numeric branch, where the digits 0, 3, 9 give 39.
                out += u"&#039;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Only the chosen quote is escaped and no quotes are added around the result, so the caller must
// enclose it in that same quote; the other kind passes through unchanged.
std::u16string CKXAxUtil::EscapeJSString(std::u16string_view text, bool singleQuote) {
    const char16_t quote = singleQuote ? u'\'' : u'"';
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == quote || c == u'\\') {
            out.push_back(u'\\');
            out.push_back(c);
        } else if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\n') {
            // Older script engines treat U+2028 and U+2029 as line ends, which may not stand in a
            // string literal, so they are written as escapes like CR and LF.
            out += u"\\n";
        } else if (c == u'\u2028') {
            out += u"\\u2028";
        } else if (c == u'\u2029') {
            out += u"\\u2029";
        } else if (c == u'<' && i + 1 < text.size() && text[i + 1] == u'/') {
            // Script reads an escaped slash as a plain slash, so the value is unchanged while the
            // HTML parser no longer sees the start of an end tag. The slash has been written
            // already, hence the extra step.
            out += u"<\\/";
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Both characters of an escape are consumed together. Two backslashes followed by "n" therefore
// give one backslash and the letter "n", not a line feed.
std::u16string CKXAxUtil::UnescapeJSString(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const std::u16string_view rest = text.substr(i);
        // A backslash that is the last character has nothing to escape and is copied as it is.
        if (rest.size() < 2 || rest[0] != u'\\') {
            out.push_back(rest[0]);
        } else if (rest[1] == u'"' || rest[1] == u'\'' || rest[1] == u'\\' || rest[1] == u'/') {
            out.push_back(rest[1]);
            ++i;
        } else if (rest[1] == u'r' || rest[1] == u'n') {
            out.push_back(rest[1] == u'r' ? u'\r' : u'\n');
            ++i;
        } else if (rest.starts_with(u"\\u2028") || rest.starts_with(u"\\u2029")) {
            out.push_back(rest[5] == u'8' ? u'\u2028' : u'\u2029');
            // The escape is six characters long; the loop's own increment supplies the sixth step.
            i += 5;
        } else {
            // A backslash before any other character is kept, and that character is handled by the
            // next round.
            out.push_back(rest[0]);
        }
    }
    return out;
}

std::u16string CKXAxUtil::EscapeJSAttribute(std::u16string_view text, bool singleQuote) {
    // The layers must be applied in the reverse of the order in which the page removes them. With
    // single quotes, "it's" first becomes "it\'s" and then "it\&#039;s"; the page decodes the
    // reference, and script then drops the backslash.
    return HTMLEncode(EscapeJSString(text, singleQuote));
}

bool CKXAxUtil::IsScriptName(std::u16string_view text) {
    const auto isStart = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
    };
    // True at the beginning and after each dot, where a digit or another dot is refused. It is
    // still true at the end for an empty text and for one that ends in a dot, so both fail, as
    // does "a..b".
    bool atStart = true;
    for (char16_t c : text) {
        if (atStart ? !isStart(c) : !(isStart(c) || (c >= u'0' && c <= u'9') || c == u'.')) return false;
        atStart = c == u'.';
    }
    return !atStart;
}

bool CKXAxUtil::ReadReplyNumber(std::u16string_view key, std::u16string_view text, int32_t min, int32_t max,
                                int32_t& value) {
    // Text beyond 32 bits reads as the nearest end of their range, which no caller's range reaches.
    const int32_t number = platform::ParseLeadingInt32(text);
    // The two extreme values are refused even if the caller's range includes them, because a
    // number too large for 32 bits cannot be told from them.
    if (number < min || number > max || number == INT32_MIN || number == INT32_MAX) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The reply's %s \"%s\" lies outside %d to %d; it is not used.",
                 key, text, min, max);
        return false;
    }
    value = number;
    return true;
}

void CKXAxUtil::QuoteString(std::u16string& text, char16_t quote) {
    // Built apart from the text because the loop is still reading it. An empty text comes out as
    // two quotes, and a"b quoted with " as "a""b".
    std::u16string quoted(1, quote);
    for (char16_t c : text) {
        quoted.push_back(c);
        if (c == quote) quoted.push_back(quote);
    }
    quoted.push_back(quote);
    text = std::move(quoted);
}

void CKXAxUtil::EscapeWildcards(std::u16string& text) {
    // Backslashes are escaped even without a wildcard: the value is always quoted, and a trailing
    // backslash would escape the closing quote.
    std::u16string escaped;
    escaped.reserve(text.size() + 2);
    for (char16_t c : text) {
        if (c == u'?' || c == u'*' || c == u'\\') escaped.push_back(u'\\');
        escaped.push_back(c);
    }
    text = std::move(escaped);
    // Quoting comes last so that the enclosing quotes wrap the escaped text. It doubles inner
    // quotes and adds no backslashes: a*b"c becomes a\*b"c and then "a\*b""c".
    QuoteString(text, u'"');
}

std::u16string CKXAxUtil::ConvertLFToCRLF(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Looks back at the input, not the output, so an existing CR LF pair is left alone and LF
        // LF becomes CR LF CR LF. Converting a second time changes nothing.
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out.push_back(u'\r');
        out.push_back(text[i]);
    }
    return out;
}

void CKXAxUtil::SplitString(std::u16string_view text, char16_t delimiter, CKXAtlStringArray& fields) {
    // The array is emptied before the text is read, so the text must not be a view of one of its
    // own strings.
    fields.RemoveAll();
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(delimiter, start);
        if (end == std::u16string_view::npos) {
            fields.Add(std::u16string(text.substr(start)));
            break;
        }
        fields.Add(std::u16string(text.substr(start, end - start)));
        // Stepping past a final delimiter reaches the end and stops the loop, which is why "a,,b,"
        // gives "a", an empty field and "b" but no fourth field.
        start = end + 1;
    }
}

void CKXAxUtil::TokenizeString(std::u16string_view text, std::u16string_view delimiters,
                               CKXAtlStringArray& tokens) {
    tokens.RemoveAll();
    // Without this return an empty delimiter set would match nowhere and the whole text would come
    // out as one token.
    if (delimiters.empty()) return;
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::u16string_view::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        // When no delimiter follows, npos is passed as the length, which takes the rest of the
        // text.
        tokens.Add(std::u16string(text.substr(start, end == std::u16string_view::npos ? end : end - start)));
        if (end == std::u16string_view::npos) break;
        start = text.find_first_not_of(delimiters, end);
    }
}

int CKXAxUtil::GetIEMajorVersion(std::u16string_view userAgent) {
    constexpr std::u16string_view kMarker = u"MSIE ";
    const size_t marker = userAgent.find(kMarker);
    if (marker == std::u16string_view::npos) return 0;
    const size_t start = marker + kMarker.size();
    const size_t dot = userAgent.find(u'.', start);
    if (dot == std::u16string_view::npos) return 0;
    int version = 0;
    // The limit allows one more digit at 99999 and then stops, so the result stays below 1,000,000
    // and cannot overflow. "MSIE 10.0" gives 10; a character that is no digit ends the number
    // early.
    for (size_t i = start; i < dot && IsDigit(userAgent[i]) && version < 100000; ++i)
        version = version * 10 + (userAgent[i] - u'0');
    return version;
}

void CKXAxUtil::EscapeScriptInURL(std::u16string_view url, std::u16string& escaped) {
    escaped.assign(url);
    // Escaped forms already in the URL are broken first, so that the page cannot decode them back.
    for (const ScriptForm& form : kScriptForms) {
        for (size_t at = FindNoCase(escaped, form.escaped, 0); at != std::u16string::npos;
             at = FindNoCase(escaped, form.escaped, at)) {
            std::u16string broken;
            // The matched characters are copied from the URL rather than from the table, so the
            // case of their hex digits is kept. The view ends its use before the replacement
            // changes the string under it.
            for (char16_t c : std::u16string_view(escaped).substr(at, form.escaped.size())) {
                if (c == u'%') broken.push_back(u'\\');
                broken.push_back(c);
            }
            escaped.replace(at, form.escaped.size(), broken);
            // The search resumes behind the replacement, whose length differs from the match: 21
            // characters of an escaped "script:" grow to 28.
            at += broken.size();
        }
    }
    // Must run after the first loop, which would otherwise put backslashes into the escapes
    // written here. "javascript:x" becomes "java%73%63%72%69%70%74%3Ax".
    for (const ScriptForm& form : kScriptForms) {
        for (size_t at = FindNoCase(escaped, form.raw, 0); at != std::u16string::npos;
             at = FindNoCase(escaped, form.raw, at)) {
            escaped.replace(at, form.raw.size(), form.escaped);
            at += form.escaped.size();
        }
    }
}

std::u16string CKXAxUtil::URLEncode(std::u16string_view text) {
    std::u16string escaped;
    AppendURLEncodedUTF8(text, escaped);
    return escaped;
}

std::u16string CKXAxUtil::URLDecode(std::u16string_view text) {
    std::u16string decoded;
    // The caller cannot tell a failed decoding from a value that is really empty.
    if (!URLDecodeUTF8(text, decoded)) decoded.clear();
    return decoded;
}

void CKXAxUtil::EncodeStringArray(const CKXAtlStringArray& array, std::u16string& text) {
    text.clear();
    for (const std::u16string& item : array)
        AppendStringArrayItem(item, text);
}

// The length counts UTF-16 units and alone marks where the item ends, so an item may hold "*" or
// digits without escaping. The item must not be a view into the text being appended to, which may
// move its storage as it grows.
void CKXAxUtil::AppendStringArrayItem(std::u16string_view item, std::u16string& text) {
    // Large enough for the 20 digits of the largest 64-bit size. The digits are not
    // null-terminated; the end pointer bounds them, and the append widens each to a 16-bit
    // character.
    char digits[24];
    const char* end = std::to_chars(std::begin(digits), std::end(digits), item.size()).ptr;
    text.append(static_cast<const char*>(digits), end);
    text.push_back(u'*');
    text.append(item);
}

bool CKXAxUtil::DecodeStringArray(std::u16string_view text, CKXAtlStringArray& array) {
    return ReadStringArray(text, [&array](std::u16string_view item) { array.Add(std::u16string(item)); });
}

bool CKXAxUtil::DecodeStringArrayOver(std::u16string_view text, CKXAtlStringArray& array) {
    // The items' characters are asked for all at once: an array decoded over is seldom in the cache, and
    // reached one item at a time its items would wait for memory one after another.
    for (const std::u16string& item : array)
        __builtin_prefetch(item.data(), 1);
    size_t count = 0;
    const bool read = ReadStringArray(text, [&array, &count](std::u16string_view item) {
        if (count < array.GetCount()) {
            // Assigning into the existing string lets it reuse its capacity; new strings are added
            // only once the old slots run out.
            array[count].assign(item);
        } else {
            array.Add(std::u16string(item));
        }
        ++count;
    });
    // Runs after success and failure alike, so no stale items remain: three items decoded over an
    // array of five leave three.
    array.SetCount(count);
    return read;
}

bool CKXAxUtil::DecodeStringArraySpans(std::u16string_view text, std::vector<StringSpan>& spans) {
    spans.clear();
    // Offsets and lengths are stored in 32 bits, so a longer text is refused before anything is
    // read.
    if (text.size() > UINT32_MAX) return false;
    return ReadStringArray(text, [&spans, text](std::u16string_view item) {
        // An empty item arrives as a view with a null pointer, from which no offset can be
        // computed, so it gets a fixed span. "2*ab0*3*c*d" gives {2,2}, {0,0} and {8,3}.
        spans.push_back(item.empty() ? StringSpan{0, 0}
                                     : StringSpan{static_cast<uint32_t>(item.data() - text.data()),
                                                  static_cast<uint32_t>(item.size())});
    });
}

bool CKXAxUtil::CountStringArrayItems(std::u16string_view text, size_t& count) {
    count = 0;
    if (text.size() > UINT32_MAX) return false;
    // A cache row of a reply is counted this way, a thousand to a query: its items are short, their lengths
    // written as one or two digits before the "*". Those are stepped over here; at the first field of any
    // other form the text is read again from its start by the general reader, which says what is wrong.
    // An item that runs past the end leaves `at` beyond it, which ends the loop as a fault.
    const char16_t* const units = text.data();
    const size_t size = text.size();
    size_t at = 0;
    while (at + 2 <= size) {
        // The subtraction is unsigned, so a character below "0" wraps to a large number and the
        // single test against 9 rejects both sides of the digit range.
        uint32_t length = static_cast<uint32_t>(units[at]) - u'0';
        const uint32_t second = static_cast<uint32_t>(units[at + 1]) - u'0';
        size_t star = at + 1;
        if (length > 9) break;
        if (second <= 9) {
            length = length * 10 + second;
            // After a second digit the "*" is expected one place further on, which may already be
            // the end of the text.
            if (++star == size) break;
        }
        if (units[star] != u'*') break;
        ++count;
        // In "2*ab0*3*c*d" the position goes from 0 to 4, 6 and 11, the text's size, with three
        // items counted.
        at = star + 1 + length;
    }
    // Equality holds only if the last item ended exactly at the end, or the text is empty. A
    // single leftover character, an unusual length field and an overrun all fail it.
    if (at == size) return true;
    // The general reader starts over, so the items counted so far must not be counted twice.
    count = 0;
    return ReadStringArray(text, [&count](std::u16string_view) { ++count; });
}

void CKXAxUtil::ParseQueryString(std::u16string_view url, CKXAxPropertySet& set) {
    // Without a "?" the whole text is taken as the query.
    std::u16string_view query = url;
    if (const size_t question = url.find(u'?'); question != std::u16string_view::npos)
        query = url.substr(question + 1);
    if (const size_t hash = query.find(u'#'); hash != std::u16string_view::npos)
        query = query.substr(0, hash);

    size_t position = 0;
    while (position < query.size()) {
        size_t tokenEnd = query.find(u'&', position);
        if (tokenEnd == std::u16string_view::npos) tokenEnd = query.size();
        if (tokenEnd == position) {  // an empty token
            ++position;
            continue;
        }
        const std::u16string_view token = query.substr(position, tokenEnd - position);
        const size_t equals = token.find(u'=');
        if (equals == std::u16string_view::npos) {
            KX_ASSERT_FAILED_MSG(platform::Format(
                u"Malformed URL query string '%s': '%s' is not in format of '<key>=<val>'!", url, token));
            position = tokenEnd + 1;
            continue;
        }
        // The value runs on up to the last "&" before the next key's "=".
        const size_t valueStart = position + equals + 1;
        size_t valueEnd = tokenEnd;
        if (tokenEnd < query.size()) {
            const size_t nextEquals = query.find(u'=', tokenEnd);
            // The character at the token's end is itself "&", so the backward search finds one
            // there at the latest. In "a=1&2&b=3" the next "=" is at 7 and the "&" before it at 5,
            // so the value is "1&2". If no further "=" follows, the value ends at its own token.
            if (nextEquals != std::u16string_view::npos) valueEnd = query.rfind(u'&', nextEquals);
            // "&&" holds an empty token, which separates and is no part of the value.
            while (valueEnd > tokenEnd && query[valueEnd - 1] == u'&')
                --valueEnd;
        }
        // Decoding comes after splitting, so an escaped "&" or "=" inside a key or value does not
        // act as a separator.
        set.SetProperty(URLDecode(token.substr(0, equals)),
                        URLDecode(query.substr(valueStart, valueEnd - valueStart)));
        position = valueEnd + 1;
    }
}

void CKXAxUtil::AddURLParam(std::u16string& url, std::u16string_view key, std::u16string_view value,
                            bool onlyIfAbsent) {
    const size_t hash = url.find(u'#');
    const std::u16string_view whole = url;
    const std::u16string_view base = whole.substr(0, hash);
    const std::u16string_view fragment =
        hash == std::u16string_view::npos ? std::u16string_view() : whole.substr(hash + 1);
    if (fragment.find(u'#') != std::u16string_view::npos) {
        KX_ASSERT_FAILED_MSG(u"Malformed URL. URL cannot contain more than one '#'.");
        return;
    }
    const std::u16string escapedKey = URLEncode(key);
    // The comparison uses the escaped name because that is how names stand in the URL.
    if (onlyIfAbsent && HasParameter(base, escapedKey)) return;

    // The pair goes between base and fragment: "page.htm#top" with id and 1 becomes
    // "page.htm?id=1#top". An empty base gets the pair without a separator.
    std::u16string result(base);
    // A query that is open ("page.htm?", "a=1&") takes the pair as it is.
    if (!base.empty() && base.back() != u'?' && base.back() != u'&')
        result.push_back(base.find(u'=') != std::u16string_view::npos ? u'&' : u'?');
    result += escapedKey;
    result.push_back(u'=');
    result += URLEncode(value);
    // Tests for the "#" itself, not for a non-empty fragment, so a bare "#" at the end is kept.
    if (hash != std::u16string_view::npos) {
        result.push_back(u'#');
        result += fragment;
    }
    // Base and fragment are views into the URL, so it may be replaced only now that both have been
    // copied.
    url = std::move(result);
}

HRESULT CKXAxUtil::GetPropertyFromCOM(IKXPropertySet* set, std::u16string_view name, std::u16string& value) {
    // Emptied before the null check, so a caller that ignores the result does not go on with an
    // old value.
    value.clear();
    if (!set) return E_FAIL;
    BSTR text;
    const HRESULT hr = set->GetProperty(BSTR(name), &text);
    // The text is copied whatever the result code says; the overload below discards it on failure.
    value = text.Text();
    return hr;
}

std::u16string CKXAxUtil::GetPropertyFromCOM(IKXPropertySet* set, std::u16string_view name) {
    std::u16string value;
    // The call in the condition completes before either branch is evaluated, so the value is
    // filled by the time it is returned.
    return SUCCEEDED(GetPropertyFromCOM(set, name, value)) ? value : std::u16string();
}

CKXAxPropertySet* CKXAxUtil::AddStateDumpMember(CKXAxPropertySet& dump, std::u16string_view typeName,
                                                std::u16string_view memberName, std::u16string_view value) {
    KX_ASSERT(!typeName.empty());
    KX_ASSERT(!memberName.empty());
    // The row joins the dump before its fields are set. A member "count" of type "int" holding 3
    // becomes a child of type "int" with ID "count" and value "3".
    CKXAxPropertySet* row = dump.AddNewChild();
    row->SetType(typeName);
    row->SetProperty(u"ID", memberName);
    row->SetValue(value);
    return row;
}
