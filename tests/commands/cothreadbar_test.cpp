/*
 * Exercises the thread bar on a page whose body holds three anchors, with an application that
 * records notices and recorder events. Link data goes in as a property set, the bar matches it to
 * the anchors by id, and the tests read the outcome back as property arrays, as script texts run
 * by a click, or as records in the application. The fixture sets the application and the document
 * first; info is handed over before the update that turns it into links.
 */
#include "commands/cothreadbar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/menus_fakes.h"
#include "foundation/copropertyset.h"
#include "platform/com/safearray.h"
#include "platform/page/element.h"
#include "support/assert_recorder.h"
#include "support/page_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The ViewId is the number at the end of an anchor's id: {"Accounts", "1"} belongs to the anchor
// k_tb_1. The default type is the one ProcessObjectInfo accepts; another one can be passed to see
// it refused.
platform::ComPtr<IKXPropertySet> LinkInfo(std::vector<std::pair<const char16_t*, const char16_t*>> links,
                                          const char16_t* type = u"tblinks") {
    CKXAxPropertySet set;
    set.SetType(type);
    for (const auto& [view, viewId] : links) {
        CKXAxPropertySet child;
        child.SetProperty(u"View", view);
        child.SetProperty(u"ViewId", viewId);
        set.AddChild(child);
    }
    platform::ComPtr<IKXPropertySet> com;
    EXPECT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(set, com.Receive()), S_OK);
    return com;
}

// Reads a one-dimensional array of strings from index 0. A null array gives an empty list, so a
// caller can't tell it from an array without elements.
std::vector<std::u16string> Texts(const VARIANT& value) {
    std::vector<std::u16string> texts;
    const SAFEARRAY* array = value.parray();
    if (!array) return texts;
    for (uint32_t i = 0; i < array->ElementCount(); ++i) {
        VARIANT element;
        array->GetElement({static_cast<int32_t>(i)}, &element);
        texts.push_back(element.bstrVal().Text());
    }
    return texts;
}

class ThreadBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::CreateComObject(&bar_), S_OK);
        ASSERT_EQ(platform::CreateComObject(&app_), S_OK);
        ASSERT_EQ(bar_->SetApplication(app_->AsDispatch()), S_OK);
        platform::Document& document = page_.Document(u"");
        document.Body()->SetInnerHtml(
            u"<span id='k_tb'><a id='k_tb_0' onclick='go(0)'>Home</a><a id='k_tb_1' "
            u"onclick='go(1)'>Accounts</a>"
            u"<a id='k_tb_2' onclick='go(2)'>Acme</a></span>");
        ASSERT_EQ(bar_->SetDocument(static_cast<IHTMLDocument3*>(&document)), S_OK);
    }

    VARIANT Property(const char16_t* name) {
        VARIANT value;
        EXPECT_EQ(bar_->GetProperty(BSTR(name), VARIANT(), 0, &value), S_OK);
        return value;
    }

    void Show(const platform::ComPtr<IKXPropertySet>& info) {
        ASSERT_EQ(bar_->ProcessObjectInfo(info.Get()), S_OK);
        // Dropping the old links doesn't drop the info handed over just before, because the update
        // that follows still builds its links from it.
        bar_->RemoveThreadbarLinks();
        ASSERT_EQ(bar_->UpdateThreadBar(), S_OK);
    }

    testsupport::AssertRecorder asserts_;
    testsupport::PageFixture page_;
    platform::ComPtr<CKXCoThreadBar> bar_;
    platform::ComPtr<testsupport::MenusFakeApp> app_;
};

TEST_F(ThreadBarTest, LinksAreFoundByTheirAnchorsAndListedInThreadOrder) {
    Show(LinkInfo({{u"Home", u"0"}, {u"Account List", u"1"}, {u"Account Detail", u"2"}}));
    EXPECT_THAT(Texts(Property(u"HtmlID")), ElementsAre(u"k_tb", u"k_tb_0", u"k_tb_1", u"k_tb_2"));
    EXPECT_THAT(Texts(Property(u"threadbarlinknames")),
                ElementsAre(u"Home", u"Account List", u"Account Detail"));
}

TEST_F(ThreadBarTest, MissingAnchorsDuplicateNamesAndStrayIdsAreSkipped) {
    Show(LinkInfo({{u"Home", u"0"}, {u"Gone", u"7"}, {u"Home", u"1"}, {u"", u"2"}, {u"Far", u"9"}}));
    // "Gone" and "Far" have no anchor; the second "Home" keeps the first element.
    EXPECT_THAT(Texts(Property(u"ThreadbarlinkNames")),
                ElementsAreArray<std::u16string>({u"Home", u"Home", u"", u"", u""}));
    // Anchors k_tb_1 and k_tb_2 exist, yet their ids are missing: the first belongs to the
    // repeated name, the second to the empty one. The names array, in contrast, keeps five
    // elements for the five links.
    EXPECT_THAT(Texts(Property(u"HtmlID")), ElementsAre(u"k_tb", u"k_tb_0"));
    EXPECT_TRUE(asserts_.count() > 0);
}

TEST_F(ThreadBarTest, OnlyTblinksInfoIsTaken) {
    // The type differs from tblinks in case alone and is refused, so unlike the property names
    // it's compared exactly.
    EXPECT_EQ(bar_->ProcessObjectInfo(LinkInfo({{u"Home", u"0"}}, u"TBLinks").Get()), E_FAIL);
    EXPECT_EQ(bar_->UpdateThreadBar(), S_OK);  // nothing stored since SetApplication
    EXPECT_TRUE(Texts(Property(u"ThreadbarlinkNames")).empty());
}

TEST_F(ThreadBarTest, ExecuteRequestClicksTheLinkByName) {
    Show(LinkInfo({{u"Home", u"0"}, {u"Accounts", u"1"}}));
    SAFEARRAY args(VT_VARIANT, 1);
    args.PutElement({0}, VARIANT(u"Accounts"));
    EXPECT_EQ(bar_->HandleAutoRequest(REQID_EXECUTETHREADBARLINK, VARIANT(std::move(args)), nullptr), S_OK);
    EXPECT_THAT(page_.Scripts().Texts(), ElementsAre(u"go(1)"));

    SAFEARRAY unknown(VT_VARIANT, 1);
    unknown.PutElement({0}, VARIANT(u"Contacts"));
    EXPECT_EQ(bar_->HandleAutoRequest(REQID_EXECUTETHREADBARLINK, VARIANT(std::move(unknown)), nullptr),
              E_INVALIDARG);
    EXPECT_THAT(page_.Scripts().Texts(), ElementsAre(u"go(1)"));
    EXPECT_TRUE(asserts_.Saw(
        "CKXCoThreadBar::ExecuteThreadbarLink - the ThreadbarLink with name 'Contacts' does not exist."));
    EXPECT_EQ(bar_->HandleAutoRequest(REQID_EXECUTETHREADBARLINK, VARIANT(u"Home"), nullptr),
              DISP_E_TYPEMISMATCH);
    // Three requests give three pairs of 0 and 1: the closing notice also follows the unknown name
    // and the argument of the wrong type.
    EXPECT_THAT(app_->timerNotices, ElementsAre(0, 1, 0, 1, 0, 1));
}

TEST_F(ThreadBarTest, RecordEventRecordsTheExecuteRequest) {
    bar_->RecordEvent(nullptr);
    EXPECT_TRUE(app_->recorded.empty());
    app_->recording = true;
    bar_->RecordEvent(nullptr);
    ASSERT_EQ(app_->recorded.size(), 1u);
    EXPECT_EQ(app_->recorded[0].request, REQID_EXECUTETHREADBARLINK);
    EXPECT_EQ(app_->recorded[0].type, OBJTYPE_THREADBAR);
}

}  // namespace
