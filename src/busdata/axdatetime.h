// Date and time values and the date format engine they share: calendar arithmetic on a Julian day number,
// rendering through %-codes, translation of the locale's display patterns ("MM/DD/YYYY hh:mm:ss p") into
// %-codes, reading of the internal form "%m/%d/%Y %H:%M:%S", and parsing of what the user typed against a
// display pattern. The four kinds differ only in their internal form, their default pattern and, for UTC
// date-times, a shift between the user's time zone and a zone named in brackets ("[Zone A]").
#pragma once

#include <string>
#include <string_view>

#include "busdata/axcnv.h"

class CKXAxDateTime : public CKXAxDataType {
public:
    static constexpr int kTypeId = 12;

    int GetTypeId() const override { return kTypeId; }
    void Format(std::u16string& out, std::u16string& pattern) override;
    void ToString(std::u16string& out) const override;
    void Parse(std::u16string_view text, std::u16string& pattern) override;
    void FromString(std::u16string_view text) override;
    void GetFormat(std::u16string& out) const override;
    // Expands the symbolic names in the format (written back) and keeps it as the value's own.
    void SetFormat(std::u16string& format) override;

    // Calendar operations. Out-of-range arguments clear the value, make it null and invalid.
    void SetDate(int year, int month, int day);
    void SetTime(int hour, int minute, int second);
    void SetDateTime(int year, int month, int day, int hour, int minute, int second);
    void SetNow();
    void AddTime(int hours, int minutes, int seconds);
    void AddDays(int days);
    void AddMonths(int months);
    void AddYears(int years);
    void Clear();

    // Renders %-codes ("%m/%d/%Y"); a null value gives an empty text.
    void FormatDateTimeCodes(std::u16string& out, std::u16string_view codes) const;
    // Replaces "Date", "TimeNoSec" and "Time" in a pattern by the locale's patterns.
    static void ExpandFormat(std::u16string& format);

    void SetDayCheck(bool dayCheck) { m_bDayCheck = dayCheck; }
    bool GetDayCheck() const { return m_bDayCheck; }

    int GetYear() const { return m_year; }
    int GetMonth() const { return m_month; }
    int GetDay() const { return m_day; }
    int GetHour() const { return m_hour; }
    int GetMinute() const { return m_minute; }
    int GetSecond() const { return m_second; }
    int GetJulianDay() const { return m_julianDay; }
    // 0 is Sunday.
    int GetWeekday() const { return (m_julianDay + 1) % 7; }

    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);
    static int JulianDayOf(int year, int month, int day);

protected:
    static constexpr std::u16string_view kInternalForm = u"%m/%d/%Y %H:%M:%S";

    // The profile entry of the kind's default display pattern.
    virtual int DefaultPatternId() const;

private:
    struct ParsedFields;
    enum class WalkMode { Parse, StrictCheck };

    void UpdateJulianDay();
    void UpdateCalendarDate();
    // The token walk of display-form parsing; in strict-check mode it stores nothing and applies the
    // stricter digit-count rules.
    bool WalkTokens(std::u16string_view text, std::u16string pattern, WalkMode mode, ParsedFields& fields);
    bool ParseTokens(std::u16string_view text, const std::u16string& pattern);
    // Reads the time typed after a date (with its AM or PM text) and takes it out of the text; false when
    // it is no time.
    static bool TakeTypedTime(std::u16string& work, std::u16string_view dateSeparator,
                              std::u16string_view timeSeparator);
    void FailParse();
    // Shifts a UTC date-time between the user's zone and the named one (toNamedZone for display).
    void ApplyUtcOffset(std::u16string_view zoneName, bool toNamedZone);

    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    int m_julianDay = 0;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    bool m_bDayCheck = false;
};

class CKXAxDate : public CKXAxDateTime {
public:
    static constexpr int kTypeId = 10;

    int GetTypeId() const override { return kTypeId; }
    void ToString(std::u16string& out) const override;

protected:
    int DefaultPatternId() const override;
};

class CKXAxTime : public CKXAxDateTime {
public:
    static constexpr int kTypeId = 11;

    int GetTypeId() const override { return kTypeId; }
    void ToString(std::u16string& out) const override;

protected:
    int DefaultPatternId() const override;
};

// Holds the date and time in the user's own time zone; a zone named in brackets in a display pattern or
// a typed text names the zone in which that text is written.
class CKXAxUtcDateTime : public CKXAxDateTime {
public:
    static constexpr int kTypeId = 14;

    int GetTypeId() const override { return kTypeId; }
};
