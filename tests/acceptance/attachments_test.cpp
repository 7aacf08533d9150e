// Attachments: a file attached to an account in the Attachments view, listed at once, and fetched back
// through the "File Download" dialog byte for byte.
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "foundation/typelib/ikxautomation.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/ui/inject.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "support/temp_dir.h"
#include "views/axlistapplet.h"

namespace acceptance {
namespace {

constexpr char kApplet[] = "Account Attachment List Applet";

// Bytes with NULs, longer than one transfer block.
std::string BinaryFile() {
    std::string bytes(40000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 7 == 0 ? 0 : (i * 31 + 5) % 256);
    return bytes;
}

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

class AttachmentsTest : public SessionTest {
protected:
    // The list control of the attachment list, as the user sees it.
    CKXBriskList& List() {
        IAxView* view = Session().Application()->GetMainView();
        auto* applet =
            view ? dynamic_cast<CKXAxListApplet*>(view->GetApplet(platform::FromUtf8(kApplet))) : nullptr;
        platform::ComPtr<IKXBriskList> list;
        if (applet) (void)applet->GetListCtrl(list.Receive());
        if (!list) throw std::runtime_error("the view shows no attachment list");
        return *static_cast<CKXBriskList*>(list.Get());
    }

    // A click on the text of the first cell of a shown row, where the file's name is a link.
    void ClickFileName(size_t row) {
        CKXBriskList& list = List();
        const KXListRow& shown = list.Rows().at(row);
        POINT point{shown.cells.at(0).textX + 2, shown.y + shown.height / 2};
        platform::ClientToScreen(list.GetControlWindow(), &point);
        platform::InjectMouseButton(platform::MouseButton::Left, true, point);
        platform::InjectMouseButton(platform::MouseButton::Left, false, point);
    }
};

TEST_F(AttachmentsTest, AFileAttachedToAnAccountComesBackByteForByte) {
    testsupport::TempDir temp;
    const std::string bytes = BinaryFile();
    const std::filesystem::path original = temp.path() / "contract.bin";
    std::ofstream(original, std::ios::binary) << bytes;
    const std::string account = QueryText("SELECT id FROM accounts ORDER BY name, id LIMIT 1");

    // The Attach button asks for the file; the list shows it at once and the store holds it.
    ASSERT_TRUE(Play(R"(
goto-view "Account Attachment View"
wait-view "Account Attachment View"
answer-open-file )" + Quoted(original) +
                     R"(
click "Account Attachment List Applet" AttachButton
)"));
    ASSERT_EQ(List().Rows().size(), 1u);
    EXPECT_EQ(List().Rows()[0].cells.at(0).value, u"contract.bin");
    EXPECT_EQ(QueryInt("SELECT count(*) FROM attachments WHERE account_id = " + account +
                       " AND file_name = 'contract.bin' AND length(content) = 40000"),
              1);

    // A click on its name brings the "File Download" dialog; Save puts the bytes where the user chose.
    const std::filesystem::path saved = temp.path() / "contract copy.bin";
    ASSERT_TRUE(Play("answer-dialog Save\nanswer-save-file " + Quoted(saved) + "\n"));
    ClickFileName(0);
    ASSERT_TRUE(Play("screenshot downloaded\n"));
    EXPECT_TRUE(testsupport::ReadFile(saved) == bytes) << "the saved copy differs from the attached file";
}

// An open-file dialog that no step answered is cancelled: the step fails and says why, nothing is stored.
TEST_F(AttachmentsTest, AFileDialogNoStepAnsweredFailsItsStepAndAttachesNothing) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Attachment View"
wait-view "Account Attachment View"
)"));
    const int64_t before = QueryInt("SELECT count(*) FROM attachments");
    const ::testing::AssertionResult played = Play(R"(click "Account Attachment List Applet" AttachButton)");
    EXPECT_FALSE(played);
    EXPECT_NE(std::string(played.message()).find("no step chose one"), std::string::npos) << played.message();
    EXPECT_EQ(QueryInt("SELECT count(*) FROM attachments"), before);
    EXPECT_TRUE(List().Rows().empty());
}

// The Revenue Chart view draws the ten largest annual revenues as bars; a test tool finds the chart
// through the applet's face by its name and reads it through the page's chart object.
TEST_F(AttachmentsTest, TheRevenueChartShowsTheLargestRevenuesToUsersAndTestTools) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue Chart View"
wait-view "Account Revenue Chart View"
)"));
    EXPECT_TRUE(LooksLikeReference("attachments_revenue_chart"));

    VARIANT applet;
    ASSERT_EQ(Session().Script(u"K_App.GetView('').GetApplet('Account Revenue Chart Applet')", applet), "");
    platform::ComPtr<IKXAutomation> automation;
    ASSERT_TRUE(SUCCEEDED(platform::QueryInterfaceTo(applet.pdispVal(), &automation)) && automation);
    VARIANT names;
    ASSERT_EQ(automation->GetChildNames(OBJTYPE_CHARTCONTROL, &names), S_OK);
    ASSERT_EQ(names.vt(), VT_BSTR);
    EXPECT_EQ(std::u16string(names.bstrVal().Text()), u"Largest Annual Revenues");
    platform::ComPtr<IKXAutomation> chart;
    ASSERT_EQ(automation->GetChild(OBJTYPE_CHARTCONTROL, names.bstrVal(), chart.Receive()), S_OK);
    VARIANT count;
    VARIANT text;
    ASSERT_EQ(chart->GetProperty(BSTR(u"GetCategoryCount"), VARIANT(), 0, &count), S_OK);
    ASSERT_TRUE(SUCCEEDED(VariantChangeType(&text, count, VT_BSTR)));
    EXPECT_EQ(std::u16string(text.bstrVal().Text()), u"10");

    // A bar's amount reads as the field's amounts do in the user's locale: in the user's currency, in digit
    // groups, with that currency's decimals.
    SAFEARRAY bar(VT_VARIANT, 2);
    (void)bar.PutElement({0}, VARIANT(int16_t{0}));
    (void)bar.PutElement({1}, VARIANT(int16_t{0}));
    VARIANT tip;
    ASSERT_EQ(chart->GetProperty(BSTR(u"GetChartTooltip"), VARIANT(std::move(bar)), 2, &tip), S_OK);
    const std::string tipText = platform::ToUtf8(tip.bstrVal().Text());
    EXPECT_TRUE(std::regex_match(tipText, std::regex(".+: \xE2\x82\xAC"
                                                     R"(\d{1,3}(,\d{3})+\.\d\d)")))
        << tipText;
}

}  // namespace
}  // namespace acceptance
