#include "webengine/sample/reports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "foundation/axutil.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

struct RevenueLine {
    std::string account;
    std::string city;
    std::string currency;
    std::string revenue;  // whole units, as the listing's file gives them
    std::string shown;    // as the page shows it: in the currency's decimals, grouped in the user's locale
};

// An amount as the user's locale writes it (the sample's profile: "," groups thousands, "." marks the
// decimals), with its currency's decimals.
std::string LocaleAmount(double amount, int decimals) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.*f", std::clamp(decimals, 0, 6), amount);
    std::string text(digits);
    const size_t point = text.find('.');
    const size_t start = text[0] == '-' ? 1 : 0;
    for (size_t at = point == std::string::npos ? text.size() : point; at > start + 3; at -= 3)
        text.insert(at - 3, ",");
    return text;
}

// The ten accounts with the largest annual revenue, compared in one currency at the rates in force on a
// day, as the revenue chart compares them, ties by id as there: one order for one question. An amount
// that no rate converts compares with none, and is left out as the chart leaves it out.
std::vector<RevenueLine> RevenueListing(Database& db, std::string_view currency, std::string_view day) {
    std::vector<RevenueLine> lines;
    Statement select = db.Prepare(
        "SELECT a.name, a.city, a.currency_code, a.annual_revenue, c.std_scale, a.annual_revenue * " +
        RateSql("a.currency_code", "?1", "?2") +
        " AS compared FROM accounts a JOIN currencies c ON c.code = a.currency_code WHERE compared IS NOT "
        "NULL ORDER BY compared DESC, a.id LIMIT 10");
    select.Bind(1, currency).Bind(2, day);
    while (select.Step()) {
        char revenue[32];
        std::snprintf(revenue, sizeof revenue, "%.0f", select.Real(3));
        lines.push_back({select.Text(0), select.Text(1), select.Text(2), revenue,
                         LocaleAmount(select.Real(3), static_cast<int>(select.Int(4)))});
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

std::string RevenueReportHtml(Database& db, std::string_view currency, std::string_view day, bool inPopup) {
    std::string rows;
    for (const RevenueLine& line : RevenueListing(db, currency, day)) {
        rows += "<tr><td>" + Html(line.account) + "</td><td>" + Html(line.city) + "</td><td>" +
                Html(line.currency) + "</td><td align=\"right\">" + line.shown + "</td></tr>\n";
    }
    // The columns stand apart, the amounts under their heading's right edge.
    return ReportDocument(
        kRevenueReportName,
        "<table id=\"k_report\" cellpadding=\"3\" cellspacing=\"0\">\n<tr><th align=\"left\">Account</th>"
        "<th align=\"left\">City</th><th align=\"left\">Currency</th><th align=\"right\">Annual "
        "Revenue</th></tr>\n" +
            rows + "</table>\n",
        // A popup's page says when it has loaded (the application shows its own popup window then); it
        // reaches the application through its window's opener, and says it once the opening of its window
        // has returned, as the page may load before that.
        inPopup ? "window.setTimeout(function () { top.opener._zor._zorapp.K_App.SetLayoutLoaded('PopupPQ', "
                  "'Report', window, ''); }, 0)"
                : "");
}

std::string RevenueReportCsv(Database& db, std::string_view currency, std::string_view day) {
    std::string csv = "Account,City,Currency,Annual Revenue\r\n";
    for (const RevenueLine& line : RevenueListing(db, currency, day)) {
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

// A report of the Reports menu, run for the user: the engine keeps the run and tells the user so, and where
// its listing shows.
Reply SampleApplication::Impl::RunReport(std::u16string_view report, SessionState& state) {
    KeepReportRun(U8(report), state);
    return Reply::Rpc()
        .Status(u"Completed")
        .Set(u"AlertMsg", u"The " + std::u16string(report) +
                              u" has run; Account Revenue Listing in the Reports menu shows it.")
        .Add(Node(u"ResultSet"));
}

void SampleApplication::Impl::KeepReportRun(const std::string& report, const SessionState& state) {
    if (report != kRevenueReportName)
        throw RequestError("SampleErrNoSuchReport", "There is no report \"" + report + "\".");
    store.db()
        .Prepare("INSERT INTO report_runs (user_id, report, run_utc) VALUES (?1, ?2, ?3)")
        .Bind(1, state.userId)
        .Bind(2, report)
        .Bind(3, StoreNow())
        .Run();
}

// The report service's pages, for the windows the Reports menu opens: a report run with its popup
// shows the report, the schedule page offers the frequencies, and a followed link of it stores the
// schedule.
Reply SampleApplication::Impl::ReportPage(const Request& request, SessionState& state) {
    if (request.Form(u"ZORService") != kReportService)
        throw RequestError("SampleErrNoSuchService", "The page names no service of the engine.");
    const std::string method = Form(request, u"ZORMethod");
    if (method == "RunReportFromMenu") {
        KeepReportRun(Form(request, u"ReportExecutableName"), state);
        // The client marks an address it opens as a popup with "ZORSP".
        return Reply::Html(RevenueReportHtml(store.db(), UserCurrency(store.db(), state.userId),
                                             StoreNow().substr(0, 10), request.Form(u"ZORSP") == u"1"));
    }
    if (method == "ScheduleReportRPQ" || method == "ScheduleReportACTUATE") {
        const std::string engine = method.substr(std::string_view("ScheduleReport").size());
        const std::string url =
            "start.zor?ZORCmd=InvokeMethod&ZORService=" + U8(CKXAxUtil::URLEncode(kReportService)) +
            "&ZORMethod=ScheduleReport&ReportEngineType=" + engine +
            "&ReportExecutableName=" + U8(CKXAxUtil::URLEncode(U16(kRevenueReportName)));
        return Reply::Html(ScheduleReportHtml(kRevenueReportName, url));
    }
    if (method == "ScheduleReport") {
        const std::string report = Form(request, u"ReportExecutableName");
        const std::string frequency = Form(request, u"ZORFrequency");
        if (report != kRevenueReportName)
            throw RequestError("SampleErrNoSuchReport", "There is no report \"" + report + "\".");
        // The store's checks refuse any other engine or frequency.
        store.db()
            .Prepare(
                "INSERT INTO report_schedules (user_id, report, engine, frequency, scheduled_utc) "
                "VALUES (?1, ?2, ?3, ?4, ?5)")
            .Bind(1, state.userId)
            .Bind(2, report)
            .Bind(3, Form(request, u"ReportEngineType"))
            .Bind(4, frequency)
            .Bind(5, StoreNow())
            .Run();
        return Reply::Html(ReportScheduledHtml(report, frequency));
    }
    throw RequestError("SampleErrNoSuchMethod", "The report service has no page \"" + method + "\".");
}

// A generated report of the user's: the client fetches its file into its local folder.
Reply SampleApplication::Impl::GeneratedReportDownload(std::u16string_view rowId, const SessionState& state) {
    const std::string name = GeneratedReport(U8(rowId), state).Text(0);
    const size_t dot = name.rfind('.');
    return Reply::Rpc()
        .Status(u"DownloadFile")
        .Set(u"FileTitle", U16(name.substr(0, dot)))
        .Set(u"FileExt", U16(dot == std::string::npos ? "" : name.substr(dot + 1)))
        .Set(u"URL", U16("start.zor?ZORCmd=GetGeneratedReport&ZORRowId=" + U8(rowId)));
}

Reply SampleApplication::Impl::GeneratedReportContent(const Request& request, const SessionState& state) {
    return Reply::Bytes(GeneratedReport(Form(request, u"ZORRowId"), state).Blob(1), "text/csv")
        .Header("Cache-Control", "no-store");
}

// The file name and content of a report generated for the session's user; another user's is refused
// as a missing one is.
Statement SampleApplication::Impl::GeneratedReport(const std::string& rowId, const SessionState& state) {
    Statement select =
        store.db().Prepare("SELECT file_name, content FROM generated_reports WHERE id = ?1 AND user_id = ?2");
    select.Bind(1, rowId).Bind(2, state.userId);
    if (!select.Step()) throw RequestError("BCErrNoSuchRowId", "There is no such generated report.");
    return select;
}

}  // namespace sample
