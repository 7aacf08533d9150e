#include "webengine/sample/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"

namespace sample {

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int ToInt(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

bool ValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month != 2 || day <= 28 || leap;
}

// "MM/DD/YYYY" to "YYYY-MM-DD".
std::optional<std::string> DateToStore(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    const std::string_view month = text.substr(0, 2), day = text.substr(3, 2), year = text.substr(6, 4);
    if (!AllDigits(month) || !AllDigits(day) || !AllDigits(year)) return std::nullopt;
    if (!ValidDate(ToInt(year), ToInt(month), ToInt(day))) return std::nullopt;
    return std::string(year) + "-" + std::string(month) + "-" + std::string(day);
}

// Two-digit years below 50 belong to this century, the others to the last, as the client reads them.
int ExpandTwoDigitYear(int year) { return year < 50 ? 2000 + year : 1900 + year; }

// A date as the user's locale reads it, to "YYYY-MM-DD": the day, the month and the year in the order of
// the locale's pattern, parted by its separator "/", or by "-" or "."; one or two digits for the day and
// the month, two or four for the year. Six or eight digits without a separator are the same in two-digit
// pieces, the year's four in eight. A date without its year is this year's, one of the month alone the
// month's first.
std::optional<std::string> TypedDateToStore(std::string_view text) {
    std::string order;
    for (const char16_t c : std::u16string_view(kUserDatePattern)) {
        if ((c == u'D' || c == u'M' || c == u'Y') && order.find(static_cast<char>(c)) == std::string::npos)
            order += static_cast<char>(c);
    }
    std::vector<std::string_view> parts;
    if (AllDigits(text) && (text.size() == 6 || text.size() == 8)) {
        const size_t yearLength = text.size() - 4;
        for (const char element : order) {
            const size_t length = element == 'Y' ? yearLength : 2;
            parts.push_back(text.substr(0, length));
            text.remove_prefix(length);
        }
    } else {
        for (size_t start = 0;;) {
            const size_t end = text.find_first_of("/-.", start);
            parts.push_back(text.substr(start, end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    if (parts.size() > order.size()) return std::nullopt;
    int year = platform::CurrentClock().LocalTime().year, month = 1, day = 1;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (!AllDigits(part)) return std::nullopt;
        if (order[i] == 'Y') {
            if (part.size() != 2 && part.size() != 4) return std::nullopt;
            year = part.size() == 2 ? ExpandTwoDigitYear(ToInt(part)) : ToInt(part);
        } else if (part.size() > 2) {
            return std::nullopt;
        } else {
            (order[i] == 'M' ? month : day) = ToInt(part);
        }
    }
    if (!ValidDate(year, month, day)) return std::nullopt;
    char date[16];
    std::snprintf(date, sizeof(date), "%04d-%02d-%02d", year, month, day);
    return std::string(date);
}

// A time of day as the user's locale reads it ("hh:mm:ss p"), to "HH:MM:SS": the hour, the minutes and
// optionally the seconds parted by ":", then "AM" or "PM" (of any case, a space before it or none) for an
// hour from 1 to 12, or none for one from 0 to 23.
std::optional<std::string> TypedTimeToStore(std::string_view text) {
    std::optional<bool> afternoon;
    if (text.size() >= 2) {
        const std::string_view marker = text.substr(text.size() - 2);
        const auto is = [&](std::string_view word) {
            return std::equal(marker.begin(), marker.end(), word.begin(),
                              [](char a, char b) { return (a | 0x20) == (b | 0x20); });
        };
        if (is("am") || is("pm")) {
            afternoon = is("pm");
            text.remove_suffix(2);
            while (!text.empty() && text.back() == ' ')
                text.remove_suffix(1);
        }
    }
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(':', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() < 2 || parts.size() > 3 || parts[0].size() > 2) return std::nullopt;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!AllDigits(parts[i]) || (i > 0 && parts[i].size() != 2)) return std::nullopt;
    }
    int hour = ToInt(parts[0]);
    const int minute = ToInt(parts[1]), second = parts.size() == 3 ? ToInt(parts[2]) : 0;
    if (afternoon) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = hour % 12 + (*afternoon ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    char time[40];
    std::snprintf(time, sizeof(time), "%02d:%02d:%02d", hour, minute, second);
    return std::string(time);
}

// "HH:MM:SS" checked.
bool ValidTime(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    const std::string_view hour = text.substr(0, 2), minute = text.substr(3, 2), second = text.substr(6, 2);
    return AllDigits(hour) && AllDigits(minute) && AllDigits(second) && ToInt(hour) < 24 &&
           ToInt(minute) < 60 && ToInt(second) < 60;
}

std::optional<double> ParseNumber(std::string_view text) {
    // The internal form: an optional "-", digits, an optional "." and digits.
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    const size_t point = rest.find('.');
    const std::string_view whole = rest.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !AllDigits(whole)) ||
        (point != std::string_view::npos && !fraction.empty() && !AllDigits(fraction)))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The text of a number in `text` (room for any double's six decimals), as "%.6f" writes it without its
// trailing zeros, and without the formatting machinery of printf for every value of a thousand-record page.
std::string_view NumberText(double value, char (&text)[400]) {
    // A whole amount of the size of money is the integer it is: the digits "%.6f" gives before its six
    // zeros, at a fraction of the cost of formatting a double (negative zero too is "0").
    if (std::abs(value) < 1e15 && value == std::trunc(value)) {
        const auto written = std::to_chars(text, text + sizeof(text), static_cast<int64_t>(value));
        return std::string_view(text, static_cast<size_t>(written.ptr - text));
    }
    const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    std::string_view result(text, static_cast<size_t>(written.ptr - text));
    // The shortest form the client reads back as the same value.
    result = result.substr(0, result.find_last_not_of('0') + 1);
    if (result.back() == '.') result.remove_suffix(1);
    if (result == "-0") result = "0";
    return result;
}

std::string_view IntegerText(int64_t value, char (&text)[400]) {
    return std::string_view(text,
                            static_cast<size_t>(std::to_chars(text, text + sizeof(text), value).ptr - text));
}

}  // namespace

std::string_view ToClientValue(const FieldDef& field, ColumnValue cell, ValueScratch& scratch) {
    switch (field.type) {
        case FieldType::Number:
        case FieldType::Currency:
            return cell.IsNull() ? std::string_view() : NumberText(cell.Real(), scratch.bytes);
        case FieldType::Integer:
            return cell.IsNull() ? std::string_view() : IntegerText(cell.Int(), scratch.bytes);
        case FieldType::Bool:
            return cell.IsNull() ? std::string_view() : cell.Int() != 0 ? "Y" : "N";
        case FieldType::Date:
        case FieldType::DateTime:
        case FieldType::UtcDateTime: {
            // "YYYY-MM-DD" to "MM/DD/YYYY", the time of day after it as it is; NULL reads as empty text.
            const std::string_view text = cell.Text();
            if (text.size() != (field.type == FieldType::Date ? 10u : 19u)) return text;
            char* const value = scratch.bytes;
            std::copy(text.begin(), text.end(), value);
            value[0] = text[5];
            value[1] = text[6];
            value[2] = '/';
            value[3] = text[8];
            value[4] = text[9];
            value[5] = '/';
            std::copy_n(text.begin(), 4, value + 6);
            return std::string_view(value, text.size());
        }
        case FieldType::Text:
        case FieldType::Phone:
            break;
    }
    // An integer in a text column (a record's id) is written here, as SQLite would write it, without the
    // text SQLite would make and keep for it. NULL reads as empty text.
    return cell.IsInteger() ? IntegerText(cell.Int(), scratch.bytes) : cell.Text();
}

std::string ToClientValue(const FieldDef& field, const Statement& row, int column) {
    ValueScratch scratch;
    return std::string(ToClientValue(field, row, column, scratch));
}

std::optional<SqlValue> ToStoreValue(const FieldDef& field, std::string_view text) {
    if (field.type == FieldType::Text || (field.type == FieldType::Phone && text.empty()))
        return SqlValue(std::string(text));
    if (text.empty()) return SqlValue();
    switch (field.type) {
        case FieldType::Number:
        case FieldType::Currency:
            if (const auto number = ParseNumber(text)) return SqlValue(*number);
            return std::nullopt;
        case FieldType::Integer: {
            std::string_view digits = text;
            if (digits.front() == '-') digits.remove_prefix(1);
            if (!AllDigits(digits) || digits.size() > 18) return std::nullopt;
            int64_t value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            return SqlValue(value);
        }
        case FieldType::Bool:
            if (text == "Y") return SqlValue(int64_t{1});
            if (text == "N") return SqlValue(int64_t{0});
            return std::nullopt;
        case FieldType::Date:
            if (auto date = DateToStore(text)) return SqlValue(*date);
            return std::nullopt;
        case FieldType::DateTime:
        case FieldType::UtcDateTime: {
            if (text.size() != 19 || text[10] != ' ' || !ValidTime(text.substr(11))) return std::nullopt;
            if (auto date = DateToStore(text.substr(0, 10)))
                return SqlValue(*date + std::string(text.substr(10)));
            return std::nullopt;
        }
        case FieldType::Phone: {
            // Digits, an optional leading "+" and, after a line feed, the user's own layout.
            const std::string_view number = text.substr(0, text.find('\n'));
            const std::string_view digits = number.starts_with('+') ? number.substr(1) : number;
            if (digits.empty() || digits.find_first_not_of("0123456789#*") != std::string_view::npos)
                return std::nullopt;
            return SqlValue(std::string(text));
        }
        case FieldType::Text:
            break;
    }
    return SqlValue(std::string(text));
}

std::optional<SqlValue> ToStoreValueAsTyped(const FieldDef& field, std::string_view text) {
    if ((field.type != FieldType::Date && field.type != FieldType::DateTime) || text.empty())
        return ToStoreValue(field, text);
    const size_t space = field.type == FieldType::DateTime ? text.find(' ') : std::string_view::npos;
    std::optional<std::string> date = TypedDateToStore(text.substr(0, space));
    if (!date) return std::nullopt;
    if (space == std::string_view::npos) return SqlValue(*date);
    const size_t timeStart = std::min(text.find_first_not_of(' ', space), text.size());
    const std::optional<std::string> time = TypedTimeToStore(text.substr(timeStart));
    if (!time) return std::nullopt;
    return SqlValue(*date + " " + *time);
}

std::string StoreNow() {
    const platform::SystemTime now = platform::CurrentClock().UtcTime();
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    return text;
}

}  // namespace sample
