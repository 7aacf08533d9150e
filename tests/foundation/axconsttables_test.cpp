/*
 * Pins entries of the constant tables to their positions. One test uses event values as indexes
 * into the table of names, the other compares trace texts and single constants word for word. An
 * entry added, dropped or swapped ahead of a tested position therefore shows up as a wrong text.
 */
#include "foundation/axconsttables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ConstantTables, EventNamesFollowTheEventNumbers) {
    const std::pair<EVENTTYPE, std::u16string_view> cases[] = {
        {EVENT_NULL, u"EVENT_NULL"},
        {EVENT_ONBLUR, u"EVENT_ONBLUR"},
        {EVENT_ONEMBED_OBJECT, u"EVENT_ONEMBED_OBJECT"},
        {EVENT_ONCOLRESIZE, u"EVENT_ONCOLRESIZE"},
        {EVENT_ONCTRLBLUR, u"EVENT_ONCTRLBLUR"},
        {EVENT_ONVSCROLL, u"EVENT_ONVSCROLL"},
        {EVENT_CANCEL, u"EVENT_CANCEL"},
        {EVENT_PREVMON, u"EVENT_PREVMON"},
        {EVENT_CALC_BUTTON, u"EVENT_CALC_BUTTON"},
        {EVENT_CUR_EDITFIELD, u"EVENT_CUR_EDITFIELD"},
        {EVENT_DROP, u"EVENT_DROP"},
        {EVENT_GETDATAOBJ, u"EVENT_GETDATAOBJ"},
    };
    for (const auto& [event, name] : cases)
        EXPECT_EQ(EventTypeNames[event], name) << static_cast<int>(event);
    EXPECT_EQ(EVENT_GETDATAOBJ, 50);
    // The set drops repeats: 51 different names fit the numbers 0 to 50, while a name entered
    // twice in place of another would leave 50.
    const std::set<std::u16string_view> distinct(EventTypeNames.begin(), EventTypeNames.end());
    EXPECT_EQ(distinct.size(), 51u);
}

TEST(ConstantTables, TraceTextsAreFormatsForTheTracer) {
    // The `%s` places are compared as they stand, since these are the unfilled formats.
    EXPECT_EQ(LayoutCacheTraceTexts[2], u"Accessing view layout for %s from disk");
    EXPECT_EQ(BrowserStateTraceTexts[5], u"Browser moved");
    EXPECT_EQ(RPCTraceTexts[2], u"GET query string: %s");
    EXPECT_EQ(GotoViewTraceTexts[3], u"Inserting value for view layout cache for view %s");
    EXPECT_EQ(GenCtrlTraceTexts[1], u"CKXJGenCtrl::ZORCreateWindow(): Class name- %s  Window name- %s");
    EXPECT_EQ(UIPropertyTraceTexts[0], u"CKXAxUIProperty() ");
    EXPECT_EQ(TimeNoSecFormatWord, u"TimeNoSec");
    EXPECT_EQ(LocalFileInfoExtension, u"info");
}

}  // namespace
