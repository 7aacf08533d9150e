// The pipeline page of the sample application: how many opportunities stand at each sales stage, and the
// opportunities of the stage the user picks. The Opportunity List View's page shows it in the content
// frame beside the view; picking a stage submits the page's form through the application.
#pragma once

#include <string>
#include <string_view>

#include "webengine/sample/database.h"

namespace sample {

// The page for the stage picked on it (empty: none yet). A stage that the store does not know is named
// on the page as such; it never reaches SQL but as a bound value.
std::string PipelineHtml(Database& db, std::string_view stage);

}  // namespace sample
