#include "webengine/sample/reports.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "webengine/sample/sample_internal.h"

namespace sample {

namespace {

struct RevenueLine {
    std::string account;
    std::string city;
    std::string currency;
    std::string revenue;  // whole units, as the listing prints them
};

// The ten accounts with the largest annual revenue; ties by name, so the listing is the same each run.
std::vector<RevenueLine> RevenueListing(Database& db) {
    std::vector<RevenueLine> lines;
    Statement select = db.Prepare(
        "SELECT name, city, currency_code, annual_revenue FROM accounts "
        "ORDER BY annual_revenue DESC, name, id LIMIT 10");
    while (select.Step()) {
        char revenue[32];
        std::snprintf(revenue, sizeof revenue, "%.0f", select.Real(3));
        lines.push_back({select.Text(0), select.Text(1), select.Text(2), revenue});
    }
    return lines;
}

std::string CsvField(std::string_view text) {
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// `onload`, when given, is the body's onload handler.
std::string ReportDocument(std::string_view title, const std::string& body, std::string_view onload = {}) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + Html(title) +
           "</title>\n<link rel=\"stylesheet\" href=\"zor.css\">\n</head>\n<body class=\"Report\"" +
           (onload.empty() ? std::string() : " onload=\"" + std::string(onload) + "\"") + ">\n<h3>" +
           Html(title) + "</h3>\n" + body + "</body>\n</html>\n";
}

}  // namespace

std::string RevenueReportHtml(Database& db, bool inPopup) {
    std::string rows;
    for (const RevenueLine& line : RevenueListing(db)) {
        rows += "<tr><td>" + Html(line.account) + "</td><td>" + Html(line.city) + "</td><td>" +
                Html(line.currency) + "</td><td align=\"right\">" + line.revenue + "</td></tr>\n";
    }
    return ReportDocument(
        kRevenueReportName,
        "<table id=\"k_report\">\n<tr><th>Account</th><th>City</th><th>Currency</th><th>Annual "
        "Revenue</th></tr>\n" +
            rows + "</table>\n",
        // A popup's page says when it has loaded (the application shows its own popup window then); it
        // reaches the application through its window's opener, and says it once the opening of its window
        // has returned, as the page may load before that.
        inPopup ? "window.setTimeout(function () { top.opener._zor._zorapp.K_App.SetLayoutLoaded('PopupPQ', "
                  "'Report', window, ''); }, 0)"
                : "");
}

std::string RevenueReportCsv(Database& db) {
    std::string csv = "Account,City,Currency,Annual Revenue\r\n";
    for (const RevenueLine& line : RevenueListing(db)) {
        csv += CsvField(line.account) + "," + CsvField(line.city) + "," + CsvField(line.currency) + "," +
               line.revenue + "\r\n";
    }
    return csv;
}

std::string ScheduleReportHtml(std::string_view report, std::string_view scheduleUrl) {
    std::string links;
    for (const std::string_view frequency : kReportFrequencies) {
        const std::string id = LowerCase(frequency);
        links += "<p><a id=\"k_schedule_" + id + "\" href=\"" + Html(scheduleUrl) +
                 "&amp;ZORFrequency=" + std::string(frequency) + "\">Run " + id + "</a></p>\n";
    }
    return ReportDocument("Schedule " + std::string(report), links);
}

std::string ReportScheduledHtml(std::string_view report, std::string_view frequency) {
    return ReportDocument("Schedule " + std::string(report), "<p id=\"k_scheduled\">" + Html(report) +
                                                                 " runs " + LowerCase(frequency) + ".</p>\n");
}

}  // namespace sample
