// The report output the engine makes from the store: the revenue report's listing of the accounts with
// the largest annual revenue, as the page a report popup shows and as the CSV file a generated report
// holds, and the pages that schedule a report.
#pragma once

#include <string>
#include <string_view>

#include "webengine/sample/database.h"

namespace sample {

// The report of the Reports menu.
inline constexpr std::string_view kRevenueReportName = "Account Revenue Report";
// How often a scheduled report runs; the schedule page offers these, and the engine stores no other.
inline constexpr std::string_view kReportFrequencies[] = {"Daily", "Weekly"};

// The revenue report as a page: a table of the accounts, the largest revenue first, the revenues compared
// in `currency` at the rates in force on `day` (a "YYYY-MM-DD" text) and each shown in its own currency.
// `inPopup`: the client opens the page as a popup, in its own popup window or in a window of its own.
std::string RevenueReportHtml(Database& db, std::string_view currency, std::string_view day, bool inPopup);
// The same listing as a file: a header line, then one line per account, each field quoted.
std::string RevenueReportCsv(Database& db, std::string_view currency, std::string_view day);
// The page of a report's schedule: a link per frequency, each storing the schedule when followed;
// `scheduleUrl` is the address the links extend with "&ZORFrequency=" and the frequency.
std::string ScheduleReportHtml(std::string_view report, std::string_view scheduleUrl);
// The page that confirms a stored schedule.
std::string ReportScheduledHtml(std::string_view report, std::string_view frequency);

}  // namespace sample
