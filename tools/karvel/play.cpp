/*
 * Plays a list of steps against a session and turns the results into pictures and an HTML page.
 * PlaySteps hands the steps in order to PlayStep, passes each outcome to the caller's progress
 * function and ends the run at the first fault; IndexPage then renders the collected report.
 * Faults travel as text, where an empty string means success, and a later fault never replaces an
 * earlier one of the same step.
 */
#include "play.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "session.h"

namespace karvel {
namespace {

// Each input character is handled once, so an ampersand that an entity brings in is not escaped
// again. Both kinds of quote are replaced because the result also goes into quoted attributes.
std::string EscapedHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// A file name of the folder as a relative link: a blank in a picture's name must not end the link.
std::string RelativeLink(std::string_view fileName) {
    std::string link;
    // Unsigned, so that a byte above 127 prints as two hex digits and not as a sign-extended int:
    // a blank gives %20, the UTF-8 bytes C3 A9 give %C3%A9.
    for (unsigned char c : fileName) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (plain) {
            link += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char encoded[4];
            std::snprintf(encoded, sizeof encoded, "%%%02X", c);
            link += encoded;
        }
    }
    return link;
}

std::string Milliseconds(std::chrono::milliseconds time) { return std::to_string(time.count()) + " ms"; }

// Runs one step and leaves its picture in the folder.
StepOutcome PlayStep(Session& session, const Step& step, int number, const std::filesystem::path& folder) {
    StepOutcome outcome;
    outcome.number = number;
    outcome.text = ShownText(step);
    const std::string_view name = step.verb == "screenshot" ? std::string_view(step.arguments[0]) : "";
    const auto start = std::chrono::steady_clock::now();
    // A popup with a message loop of its own (a drop-down list) is pictured while it is open.
    std::string popupFault;
    // The callback runs inside Run and refers to locals of this function, so it has to be taken
    // back before they go.
    session.OnPopupShown([&] {
        const std::filesystem::path open = folder / StepPictureName(number, step.verb + "-open", name);
        if (!session.WriteScreenshot(open)) popupFault = "cannot write " + open.string();
    });
    outcome.fault = session.Run(step);
    session.OnPopupShown(nullptr);
    // The step's own fault wins; a popup picture that failed counts only when the step itself
    // passed.
    if (outcome.fault.empty()) outcome.fault = popupFault;
    // The clock stops before the closing picture, but popup pictures written during Run are in the
    // time.
    outcome.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Step 7 with the verb click gives 007-click.png, or 007-click-failed.png when it has a fault.
    const std::string picture =
        StepPictureName(number, outcome.fault.empty() ? step.verb : step.verb + "-failed", name);
    if (session.WriteScreenshot(folder / picture))
        outcome.picture = picture;
    else if (outcome.fault.empty())
        outcome.fault = "cannot write " + (folder / picture).string();
    return outcome;
}

}  // namespace

std::string ShownText(const Step& step) {
    // Masks a copy, because the session still needs the real password from the step.
    Step shown = step;
    if (shown.verb == "sign-on" && shown.arguments.size() > 1) shown.arguments[1] = "********";
    return shown.Text();
}

PlayReport PlaySteps(Session& session, const std::vector<Step>& steps, const std::filesystem::path& folder,
                     const std::function<void(const StepOutcome&)>& progress) {
    PlayReport report;
    const auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        // The size is read before the push, so the first step gets number 1.
        report.steps.push_back(PlayStep(session, step, static_cast<int>(report.steps.size()) + 1, folder));
        StepOutcome& played = report.steps.back();
        // Answers armed by the file's last steps wait for a dialog that no step is left to bring.
        if (played.fault.empty() && &step == &steps.back() && Session::IsAnswerStep(step.verb))
            if (std::string unused = session.UnusedAnswers(); !unused.empty())
                played.fault = "the file ends before a step brings the dialog for " + unused;
        // Called after the check for unused answers, so the caller sees the final fault. The
        // picture was written before that check and keeps its name without "-failed".
        if (progress) progress(played);
        if (!played.fault.empty()) break;
    }
    report.total =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    const std::filesystem::path index = folder / "index.html";
    std::ofstream out(index, std::ios::binary | std::ios::trunc);
    out << IndexPage(report);
    out.close();
    // Checked after close, which flushes: a failed open, write or flush all show here.
    if (!out) report.indexFault = "cannot write " + index.string();
    return report;
}

std::string IndexPage(const PlayReport& report) {
    size_t passed = 0;
    for (const StepOutcome& step : report.steps)
        passed += step.fault.empty() ? 1 : 0;
    std::string page =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Karvel session</title>\n"
        "<style>\nbody { font-family: sans-serif; }\ntd { vertical-align: top; padding: 4px 8px; }\n"
        ".fail { color: #b00000; font-weight: bold; }\nimg { max-width: 100%; border: 1px solid #ccc; }\n"
        "</style>\n</head>\n<body>\n<h1>Karvel session</h1>\n<table>\n"
        "<tr><th>Step</th><th>What the user did</th><th>Time</th><th>Result</th><th>Picture</th></tr>\n";
    for (const StepOutcome& step : report.steps) {
        page += "<tr id=\"step-" + std::to_string(step.number) + "\"><td>" + std::to_string(step.number) +
                "</td><td><code>" + EscapedHtml(step.text) + "</code>";
        if (!step.fault.empty()) page += "<br><span class=\"fail\">" + EscapedHtml(step.fault) + "</span>";
        page += "</td><td>" + Milliseconds(step.took) + "</td><td" +
                (step.fault.empty() ? std::string(">pass") : std::string(" class=\"fail\">fail")) +
                "</td><td>";
        if (!step.picture.empty()) {
            const std::string link = EscapedHtml(RelativeLink(step.picture));
            page += "<a href=\"" + link + "\"><img src=\"" + link + "\" alt=\"the window after step " +
                    std::to_string(step.number) + "\"></a>";
        }
        page += "</td></tr>\n";
    }
    // The total counts the steps played, not those in the list: a run of ten that fails at the
    // third reads "2 of 3 steps passed".
    page += "</table>\n<p>" + std::to_string(passed) + " of " + std::to_string(report.steps.size()) +
            " steps passed; the session took " + Milliseconds(report.total) + ".</p>\n</body>\n</html>\n";
    return page;
}

}  // namespace karvel
