// Icon maps and hierarchy-bitmap maps: the "Default" rule, and the maps the object info makes by name.
#include "app/axiconmap.h"
#include "app_fixture.h"

namespace apptest {
namespace {

// Builds one child in the form both kinds of list share: "n" is the value to match and "ici" the
// icon or bitmap. The type is a parameter because the app takes only "i" entries, and tests pass
// "x" to get one skipped.
CKXAxPropertySet& AddEntry(CKXAxPropertySet& list, std::u16string_view type, std::u16string_view value,
                           std::u16string_view icon) {
    CKXAxPropertySet& entry = *list.AddNewChild();
    entry.SetType(type);
    entry.SetProperty(u"n", value);
    entry.SetProperty(u"ici", icon);
    return entry;
}

TEST(IconMapTest, AValueWithoutEntryTakesTheDefaultIcon) {
    CKXAxIconMap map(u"Status");
    map.AddIcon(u"Open", u"<img src='open.gif'>");
    // The default stands between the two entries for "Open", so its place in the order plays no
    // part in the result.
    map.AddIcon(u"Default", u"<img src='any.gif'>");
    map.AddIcon(u"Open", u"<img src='open2.gif'>");

    struct Case {
        std::u16string_view value;
        std::u16string_view icon;
    };
    const Case cases[] = {
        {u"Open", u"<img src='open2.gif'>"},  // a later entry replaces the icon
        {u"Closed", u"<img src='any.gif'>"},
        {u"open", u"<img src='any.gif'>"},  // values compare case-sensitively
        {u"", u"<img src='any.gif'>"},
    };
    for (const Case& c : cases) {
        std::u16string icon;
        // GetIcon returns true for the default too, so a caller cannot tell a listed value from a
        // fallback by the result.
        EXPECT_TRUE(map.GetIcon(c.value, icon));
        EXPECT_EQ(icon, c.icon) << platform::ToUtf8(c.value);
    }
}

TEST(IconMapTest, WithoutDefaultAnUnlistedValueHasNoIconAndTheOutputStays) {
    CKXAxIconMap map(u"Status");
    map.AddIcon(u"default", u"lower-case is not the default");

    std::u16string icon = u"untouched";
    EXPECT_FALSE(map.GetIcon(u"Closed", icon));
    // The entry "default" is an ordinary value. Neither the lookup nor the direct question for the
    // default finds it, and both leave the caller's string alone.
    EXPECT_FALSE(map.GetDefaultIcon(icon));
    EXPECT_EQ(icon, u"untouched");
}

TEST(IconMapTest, AHierarchyBitmapMapHasNoDefault) {
    CKXAxHierBitmapMap map(u"Tree");
    // In this map "Default" is a value like any other: "Branch" does not fall back to d.gif.
    map.AddBitmap(u"Default", u"d.gif");
    map.AddBitmap(u"Leaf", u"leaf.gif");

    std::u16string bitmap = u"untouched";
    EXPECT_FALSE(map.GetBitmap(u"Branch", bitmap));
    EXPECT_EQ(bitmap, u"untouched");
    EXPECT_TRUE(map.GetBitmap(u"Leaf", bitmap));
    EXPECT_EQ(bitmap, u"leaf.gif");
}

class IconMapAppTest : public AppTest {
protected:
    IconMapAppTest() {
        Start();
        // Drops what start-up reported, so a test can expect a count of zero.
        asserts.Clear();
    }

    // The app picks the kind of map by the child's type, "il" for icons and "hl" for hierarchy
    // bitmaps, so the list has to arrive inside an "api" set.
    void Apply(const CKXAxPropertySet& child) {
        CKXAxPropertySet info(u"api");
        info.AddChild(child);
        app->ProcessObjectInfo(info);
    }

    static std::u16string IconOf(CKXAxIconMap* map, std::u16string_view value) {
        std::u16string icon = u"<none>";
        if (map) map->GetIcon(value, icon);
        return icon;
    }
};

TEST_F(IconMapAppTest, ObjectInfoRegistersIconMapsByNameAndALaterListReplacesTheWholeMap) {
    CKXAxPropertySet first(u"il");
    first.SetProperty(u"n", u"Priority");
    AddEntry(first, u"i", u"High", u"high.gif");
    AddEntry(first, u"i", u"Default", u"normal.gif");
    // The entry of type "x" is reported and skipped, so "Low" later gets the default normal.gif
    // and not skipped.gif.
    AddEntry(first, u"x", u"Low", u"skipped.gif");
    AddEntry(first, u"i", u"High", u"later.gif");
    Apply(first);

    EXPECT_TRUE(asserts.Saw("Invalid type in CKXAxApp::CreateIconMap()!"));
    CKXAxIconMap* map = app->GetIconMap(u"Priority");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(IconOf(map, u"High"), u"later.gif");
    EXPECT_EQ(IconOf(map, u"Low"), u"normal.gif");
    EXPECT_EQ(app->GetIconMap(u"priority"), nullptr);

    CKXAxPropertySet second(u"il");
    second.SetProperty(u"n", u"Priority");
    AddEntry(second, u"i", u"Low", u"low.gif");
    Apply(second);

    // The map is looked up again because the second list replaced it, and the pointer from before
    // belongs to the old map.
    map = app->GetIconMap(u"Priority");
    EXPECT_EQ(IconOf(map, u"Low"), u"low.gif");
    EXPECT_EQ(IconOf(map, u"High"), u"<none>");  // nothing of the first map is left
}

TEST_F(IconMapAppTest, AnIconListWithoutNameCreatesNothing) {
    CKXAxPropertySet list(u"il");
    AddEntry(list, u"i", u"Default", u"d.gif");
    Apply(list);
    EXPECT_EQ(app->GetIconMap(u""), nullptr);

    // This part calls CreateIconMap directly, since object info would hand a list of type "hl" to
    // the hierarchy maps and never reach the type check.
    CKXAxPropertySet wrongType(u"hl");
    wrongType.SetProperty(u"n", u"Priority");
    app->CreateIconMap(wrongType);
    EXPECT_TRUE(asserts.Saw("Wrong propSet type in CKXAxApp::CreateIconMap()!"));
    EXPECT_EQ(app->GetIconMap(u"Priority"), nullptr);
}

TEST_F(IconMapAppTest, HierarchyBitmapListsSkipOtherChildrenSilently) {
    CKXAxPropertySet list(u"hl");
    list.SetProperty(u"n", u"Org");
    AddEntry(list, u"i", u"Open", u"open.gif");
    AddEntry(list, u"x", u"Closed", u"closed.gif");
    Apply(list);

    EXPECT_EQ(asserts.count(), 0u);
    CKXAxHierBitmapMap* map = app->GetHierBitmapMap(u"Org");
    ASSERT_NE(map, nullptr);
    std::u16string bitmap;
    EXPECT_TRUE(map->GetBitmap(u"Open", bitmap));
    EXPECT_FALSE(map->GetBitmap(u"Closed", bitmap));
    // The two kinds of map are registered apart, so a hierarchy list's name is unknown among the
    // icon maps.
    EXPECT_EQ(app->GetIconMap(u"Org"), nullptr);

    // Applying the list a second time finds the name taken, which is reported, and a map stays
    // registered under it.
    Apply(list);
    EXPECT_TRUE(asserts.Saw("CKXAxApp::CreateIconMap - Icon Map 'Org' already exists."));
    EXPECT_NE(app->GetHierBitmapMap(u"Org"), nullptr);
}

}  // namespace
}  // namespace apptest
