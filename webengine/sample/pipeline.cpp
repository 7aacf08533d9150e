#include "webengine/sample/pipeline.h"

#include "webengine/sample/sample_internal.h"

namespace sample {

namespace {

// The opportunities of the picked stage named on the page; the rest are counted.
constexpr int64_t kNamesShown = 5;

// An element id of the stage's link: its name in small letters, blanks as underscores.
std::string StageElementId(std::string_view stage) {
    std::string id = "k_stage_";
    for (char c : stage)
        id += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace

std::string PipelineHtml(Database& db, std::string_view stage, bool inView) {
    std::string html =
        "<html>\n<head>\n<style>\n"
        "body { margin: 0; padding: 4px; background: #f4f6f8; font-family: Arial; font-size: 9pt; }\n"
        "a { color: #0000ee; text-decoration: underline; cursor: pointer; }\n"
        "td { padding: 1px 8px 1px 0; }\n"
        ".title { font-weight: bold; }\n"
        "</style>\n<script>\n"
        // A stage is picked through the application, which keeps the client busy until this page is back.
        "function KXShowStage(stage) {\n"
        "  document.getElementById(\"k_pipeline_stage\").value = stage;\n"
        "  return top._zor._zorapp.K_App.SubmitForm(document.getElementById(\"k_pipeline_form\"), false);\n"
        "}\n"
        "function KXClosePipeline() {\n"
        "  return top._zor._zorapp.K_App.HideBrowserFrame(\"_zoraltview\");\n"
        "}\n"
        // The new opportunity's answer opens in the application's popup.
        "function KXAddOpportunity() {\n"
        "  return top._zor._zorapp.K_App.SubmitForm(document.getElementById(\"k_new_opportunity_form\"), "
        "false);\n"
        "}\n"
        "</script>\n</head>\n"
        // A page in the frame below the view ends the busy state of the submit that brought it; in the
        // view frame the submit goes through the view's layouts, which keeps no such state.
        "<body" +
        (inView ? std::string() : " onload=\"top._zor._zorapp.K_App.HandleFormSubmitBusyCount(false)\"") +
        ">\n"
        "<div><span class=\"title\">Pipeline by stage</span>" +
        (inView ? std::string()
                : " <a id=\"k_pipeline_close\" onclick=\"return KXClosePipeline()\">Close</a>") +
        "</div>\n"
        // In the view frame the picked stage goes back into the view.
        "<form id=\"k_pipeline_form\" method=\"post\" action=\"start.zor\"" +
        (inView ? " target=\"_zorview\"" : "") +
        "><input type=\"hidden\" name=\"ZORCmd\" value=\"GetPipeline\">" +
        (inView ? "<input type=\"hidden\" name=\"ZORC\" value=\"\">"
                  "<input type=\"hidden\" name=\"InView\" value=\"1\">"
                : "") +
        "<input type=\"hidden\" id=\"k_pipeline_stage\" name=\"Stage\" value=\"\"></form>\n"
        "<table id=\"k_pipeline\"><tr>\n";
    bool known = stage.empty();
    int64_t count = 0;
    Statement stages = db.Prepare(
        "SELECT l.value, COUNT(o.id) FROM list_of_values l LEFT JOIN opportunities o ON o.stage = l.value "
        "WHERE l.type = 'SALES_STAGE' GROUP BY l.value ORDER BY l.sequence");
    while (stages.Step()) {
        const std::string name = stages.Text(0);
        const std::string id = StageElementId(name);
        if (name == stage) {
            known = true;
            count = stages.Int(1);
        }
        html += "<td><a id=\"" + id + "\" onclick=\"return KXShowStage(this.innerText)\">" + Html(name) +
                "</a> <span id=\"" + id + "_count\">" + std::to_string(stages.Int(1)) + "</span></td>\n";
    }
    html += "</tr></table>\n";
    if (!stage.empty()) {
        html += "<div id=\"k_stage_opportunities\">";
        if (!known) {
            html += "There is no stage \"" + Html(stage) + "\".";
        } else {
            html += "<span class=\"title\">" + Html(stage) + ":</span> ";
            Statement names =
                db.Prepare("SELECT name FROM opportunities WHERE stage = ?1 ORDER BY name LIMIT ?2");
            names.Bind(1, stage).Bind(2, kNamesShown);
            std::string list;
            while (names.Step())
                list += (list.empty() ? "" : ", ") + Html(names.Text(0));
            if (count > kNamesShown) list += " and " + std::to_string(count - kNamesShown) + " more";
            html += list.empty() ? "none" : list;
        }
        html += "</div>\n";
        // A new opportunity at the stage, answered in the application's popup at a fixed size: the form
        // names none, so the client's own (100 high, 300 wide) holds.
        if (known && inView) {
            html +=
                "<form id=\"k_new_opportunity_form\" method=\"post\" action=\"start.zor\">"
                "<input type=\"hidden\" name=\"ZORCmd\" value=\"AddOpportunity\">"
                "<input type=\"hidden\" name=\"ZORSP\" value=\"true\">"
                "<input type=\"hidden\" name=\"ZORSPNR\" value=\"true\">"
                "<input type=\"hidden\" id=\"k_new_opportunity_stage\" name=\"Stage\" value=\"" +
                Html(stage) +
                "\">New opportunity: <input id=\"k_new_opportunity_name\" name=\"Name\" "
                "style=\"vertical-align: middle\" value=\"" +
                Html(stage) +
                " deal\"> "
                "<a id=\"k_new_opportunity_add\" onclick=\"return KXAddOpportunity()\">Add</a></form>\n";
        }
    }
    return html + "</body>\n</html>\n";
}

std::string AddOpportunityHtml(Database& db, std::string_view name, std::string_view stage) {
    std::string answer;
    Statement known = db.Prepare("SELECT 1 FROM list_of_values WHERE type = 'SALES_STAGE' AND value = ?1");
    known.Bind(1, stage);
    if (name.find_first_not_of(" \t") == std::string_view::npos) {
        answer = "<p id=\"k_added\">The new opportunity needs a name.</p>";
    } else if (!known.Step()) {
        answer = "<p id=\"k_added\">There is no stage \"" + Html(stage) + "\".</p>";
    } else {
        db.Prepare("INSERT INTO opportunities (name, stage, currency_code) VALUES (?1, ?2, 'USD')")
            .Bind(1, name)
            .Bind(2, stage)
            .Run();
        answer = "<p id=\"k_added\">\"" + Html(name) + "\" is added at " + Html(stage) + ".</p>";
    }
    // The popup reaches the application through its opener, the page's top window.
    return "<html>\n<head>\n<title>New opportunity</title>\n<style>\n"
           "body { margin: 0; padding: 6px; background: #ffffff; font-family: Arial; font-size: 9pt; }\n"
           "a { color: #0000ee; text-decoration: underline; cursor: pointer; }\n"
           "</style>\n</head>\n"
           "<body onload=\"var app = top.opener._zor._zorapp.K_App; app.HandleFormSubmitBusyCount(false); "
           "app.SetLayoutLoaded('PopupPQ', 'New Opportunity', window, '')\">\n" +
           answer +
           "\n<a id=\"k_added_close\" onclick=\"return "
           "top.opener._zor._zorapp.K_App.ClosePopup()\">Close</a>\n"
           "</body>\n</html>\n";
}

}  // namespace sample
