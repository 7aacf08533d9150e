// The shadows a view declares in the sample's definition files, and the Java applets its applets host: what
// a wrong declaration is refused with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "webengine/sample/definitions.h"

namespace sample_test {
namespace {

// A definitions folder of one component and one view whose applet or component declares `shadow`.
class ShadowDefinitions : public ::testing::Test {
protected:
    ShadowDefinitions() {
        std::filesystem::create_directories(folder_ / "views");
        std::filesystem::create_directories(folder_ / "scripts");
        Write(
            "business_components.json",
            R"({"businessComponents": [{"name": "Deal", "table": "deals", "fields": [{"name": "Name", "column": "name"}]}],
                  "businessObjects": [{"name": "Deal", "busComps": [{"busComp": "Deal"}]}]})");
        Write("screens.json", R"({"screens": []})");
        Write("scripts/deal_shadows.js", "var KXDealShadow = ZORShadowClass();");
    }

    void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

    // Loads the folder with the view's applet declaring `appletShadow` and the view `busCompShadows`;
    // the error's text, or "" when it loads.
    std::string Load(const std::string& appletShadow, const std::string& busCompShadows) {
        Write("views/deal.json", R"({"name": "Deal View", "busObj": "Deal", "busCompShadows": )" +
                                     busCompShadows +
                                     R"(, "applets": [{"name": "Deal Form", "busComp": "Deal", )" +
                                     (appletShadow.empty() ? "" : R"("shadow": )" + appletShadow + ", ") +
                                     R"("controls": [{"name": "Name", "field": "Name"}]}]})");
        try {
            (void)sample::Definitions::Load(folder_.path());
            return "";
        } catch (const sample::DefinitionError& error) {
            return error.what();
        }
    }

    testsupport::TempDir folder_;
};

TEST_F(ShadowDefinitions, AViewDeclaresShadowsOfItsAppletsAndComponents) {
    ASSERT_EQ(Load(R"({"class": "KXDealShadow", "scripts": ["deal_shadows.js"]})",
                   R"([{"busComp": "Deal", "class": "KXDealShadow", "scripts": ["deal_shadows.js"]}])"),
              "");
    const auto definitions = sample::Definitions::Load(folder_.path());
    const sample::ViewDef& view = *definitions->FindView("Deal View");
    EXPECT_EQ(view.applets.front().shadow.constructor, "KXDealShadow");
    ASSERT_NE(view.FindBusCompShadow("Deal"), nullptr);
    EXPECT_EQ(view.FindBusCompShadow("Deal")->scripts, std::vector<std::string>{"deal_shadows.js"});
    EXPECT_EQ(view.FindBusCompShadow("Account"), nullptr);
}

// The class is written into the script that makes the shadow and the files are served by name, so
// neither may be anything but a script name and a file of the scripts folder.
TEST_F(ShadowDefinitions, AWrongShadowIsRefusedWithItsReason) {
    const struct {
        const char* appletShadow;
        const char* busCompShadows;
        const char* reason;
    } kCases[] = {
        {R"({"class": "KX;alert", "scripts": ["deal_shadows.js"]})", "[]", "which is no script name"},
        {R"({"class": "9KX", "scripts": ["deal_shadows.js"]})", "[]", "which is no script name"},
        {R"({"class": "KXDealShadow", "scripts": []})", "[]", "has a shadow without a script file"},
        {R"({"class": "KXDealShadow", "scripts": ["../screens.json"]})", "[]",
         "no file of the scripts folder"},
        {R"({"class": "KXDealShadow", "scripts": ["Deal_Shadows.js"]})", "[]",
         "no file of the scripts folder"},
        {R"({"class": "KXDealShadow", "scripts": ["missing.js"]})", "[]", "no file of the scripts folder"},
        {R"({"class": "KXDealShadow"})", "[]", "has no \"scripts\""},
        {"", R"([{"busComp": "Account", "class": "KXDealShadow", "scripts": ["deal_shadows.js"]}])",
         "which is no component of the view or has one"},
        {"",
         R"([{"busComp": "Deal", "class": "A", "scripts": ["deal_shadows.js"]},
             {"busComp": "Deal", "class": "B", "scripts": ["deal_shadows.js"]}])",
         "which is no component of the view or has one"},
    };
    for (const auto& c : kCases) {
        const std::string error = Load(c.appletShadow, c.busCompShadows);
        EXPECT_NE(error.find(c.reason), std::string::npos)
            << c.appletShadow << c.busCompShadows << ": " << error;
    }
}

// A Java applet counts its component's records by the values of its field's list: it is a form's control
// over a stored field with a list of values.
class JavaAppletDefinitions : public ShadowDefinitions {
protected:
    std::string LoadApplet(const std::string& kind, const std::string& field) {
        Write("business_components.json",
              R"json({"businessComponents": [{"name": "Deal", "table": "deals", "fields": [
                    {"name": "Name", "column": "name"},
                    {"name": "Stage", "column": "stage", "pickList": "SALES_STAGE"},
                    {"name": "Stage Name", "column": "(SELECT stage)", "pickList": "SALES_STAGE",
                     "calculated": true}]}],
                  "businessObjects": [{"name": "Deal", "busComps": [{"busComp": "Deal"}]}]})json");
        Write(
            "views/deal.json",
            R"({"name": "Deal View", "busObj": "Deal", "applets": [{"name": "Deal Form", "busComp": "Deal", )"
            R"("kind": ")" +
                kind + R"(", "controls": [{"name": "Funnel", "field": ")" + field +
                R"(", "caption": "com.karvel.applets.funnelchart.FunnelChartApplet.class", )"
                R"("uiType": "JavaApplet"}]}]})");
        try {
            (void)sample::Definitions::Load(folder_.path());
            return "";
        } catch (const sample::DefinitionError& error) {
            return error.what();
        }
    }
};

TEST_F(JavaAppletDefinitions, AJavaAppletIsAFormControlOverAStoredFieldWithAListOfValues) {
    EXPECT_EQ(LoadApplet("form", "Stage"), "");
    const struct {
        const char* kind;
        const char* field;
    } kRefused[] = {{"list", "Stage"}, {"form", "Name"}, {"form", "Stage Name"}};
    for (const auto& c : kRefused) {
        const std::string error = LoadApplet(c.kind, c.field);
        EXPECT_NE(error.find("which is no form field with a list of values"), std::string::npos)
            << c.kind << " " << c.field << ": " << error;
    }
}

// A lookup's names go into the join as they are, so each must be a plain name; the rows it reads carry the
// looked-up column under the field's column.
TEST_F(ShadowDefinitions, ALookupJoinsItsTableByPlainNamesOnly) {
    const auto load = [this](const std::string& lookup) -> std::string {
        Write("business_components.json",
              R"({"businessComponents": [{"name": "Deal", "table": "deals", "fields": [
                    {"name": "Name", "column": "name"}, {"name": "Account", "lookup": )" +
                  lookup +
                  R"(}]}], "businessObjects": [{"name": "Deal", "busComps": [{"busComp": "Deal"}]}]})");
        try {
            const auto definitions = sample::Definitions::Load(folder_.path());
            const sample::BusCompDef& deal = *definitions->FindBusComp("Deal");
            return deal.FindField("Account")->column + " | " + deal.From() + " | " + deal.From("d");
        } catch (const sample::DefinitionError& error) {
            return error.what();
        }
    };
    EXPECT_EQ(
        load(R"({"table": "accounts", "key": "account_id", "column": "name"})"),
        "lookup2 | (SELECT deals.*, lookup2.name AS lookup2 FROM deals LEFT JOIN accounts AS lookup2 ON "
        "lookup2.id = deals.account_id) AS deals | (SELECT deals.*, lookup2.name AS lookup2 FROM deals "
        "LEFT JOIN accounts AS lookup2 ON lookup2.id = deals.account_id) AS d");
    for (const char* wrong : {R"({"table": "accounts a", "key": "account_id", "column": "name"})",
                              R"({"table": "accounts", "key": "1=1) --", "column": "name"})",
                              R"({"table": "accounts", "key": "account_id", "column": "9name"})",
                              R"({"table": "accounts", "key": "account_id"})"}) {
        const std::string error = load(wrong);
        EXPECT_EQ(error.find(" | "), std::string::npos) << wrong << ": loaded as " << error;
        EXPECT_NE(error.find("\"lookup\""), std::string::npos) << wrong << ": " << error;
    }
}

}  // namespace
}  // namespace sample_test
