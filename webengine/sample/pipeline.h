// The pipeline page of the sample application: how many opportunities stand at each sales stage, and the
// opportunities of the stage the user picks. The Opportunity List View's page shows it in the content
// frame beside the view, or in the view frame itself; picking a stage submits the page's form through the
// application.
#pragma once

#include <string>
#include <string_view>

#include "webengine/sample/database.h"

namespace sample {

// The page for the stage picked on it (empty: none yet). A stage that the store does not know is named
// on the page as such; it never reaches SQL but as a bound value. `inView`: the page is shown in the view
// frame, where a picked stage also offers a new opportunity at that stage.
std::string PipelineHtml(Database& db, std::string_view stage, bool inView);

// Stores a new opportunity at a stage of the store's and answers the popup's page, which tells the user
// what was stored, or why nothing was.
std::string AddOpportunityHtml(Database& db, std::string_view name, std::string_view stage);

}  // namespace sample
