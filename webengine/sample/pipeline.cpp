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

std::string PipelineHtml(Database& db, std::string_view stage) {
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
        "</script>\n</head>\n"
        "<body onload=\"top._zor._zorapp.K_App.HandleFormSubmitBusyCount(false)\">\n"
        "<div><span class=\"title\">Pipeline by stage</span> "
        "<a id=\"k_pipeline_close\" onclick=\"return KXClosePipeline()\">Close</a></div>\n"
        "<form id=\"k_pipeline_form\" method=\"post\" action=\"start.zor\">"
        "<input type=\"hidden\" name=\"ZORCmd\" value=\"GetPipeline\">"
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
    }
    return html + "</body>\n</html>\n";
}

}  // namespace sample
