// The sample's navigation: the screen tabs of the screen bar, and in each view's layout the view tabs of
// its screen, the sub-view tabs of a view that belongs to a group of sub-views, and the visibility picker.
// The client's navigation controls show them and post a click back as a GotoPageTab or GotoView request.
#include <algorithm>

#include "foundation/axutil.h"
#include "foundation/typelib/classids.h"
#include "webengine/sample/sample_internal.h"

namespace sample {

namespace {

// One control's tabs: each view's name and title, the texts as string-cache indices, with the selected
// one's index ("-1" for none).
CKXAxPropertySet ViewItems(std::u16string_view type, const Definitions& definitions,
                           const std::vector<std::string>& views, std::string_view selected,
                           StringTable& strings) {
    const auto at = std::find(views.begin(), views.end(), selected);
    CKXAxPropertySet set =
        MakeSet(type, {{u"SX", Number(at == views.end() ? -1 : static_cast<int64_t>(at - views.begin()))}});
    for (const std::string& name : views) {
        const ViewDef* view = definitions.FindView(name);
        set.AddChild(MakeSet(u"II", {{u"VN", strings.Index(name)}, {u"CP", strings.Index(view->title)}}));
    }
    return set;
}

}  // namespace

std::string NavigationControl(std::string_view id, std::string_view style, std::string_view type,
                              int height) {
    const std::string element(id);
    return "<div id=\"" + element + "_div\" class=\"navigation\"><object id=\"" + element + "\" classid=\"" +
           ClassId(CLSID_CKXCoUINavCtrl) + "\" width=\"100%\" height=\"" + std::to_string(height) +
           "\"></object></div>\n<script>" + element + ".style = \"" + std::string(style) + "\"; " + element +
           ".type = \"" + std::string(type) + "\";</script>\n";
}

CKXAxPropertySet ScreenBarInfo(const Definitions& definitions, std::u16string_view pictureUrl) {
    // The screen bar's tabs are read once and passed on as they are, not as string-cache indices.
    CKXAxPropertySet tabs = MakeSet(u"SI", {{u"SX", u"-1"}});
    for (const ScreenDef& screen : definitions.screens()) {
        CKXAxPropertySet* tab = tabs.AddChild(MakeSet(
            u"II",
            {{u"SN", U16(screen.name)}, {u"VN", U16(screen.views.front())}, {u"CP", U16(screen.title)}}));
        // The address travels HTML-encoded, as the tab's texts may.
        if (!screen.icon.empty())
            tab->SetProperty(u"sti", CKXAxUtil::HTMLEncode(std::u16string(pictureUrl) + U16(screen.icon)));
    }
    CKXAxPropertySet info(u"nci");
    info.AddChild(tabs);
    return info;
}

CKXAxPropertySet ViewNavigationInfo(const Definitions& definitions, const ViewDef& view,
                                    StringTable& strings) {
    CKXAxPropertySet info(u"nci");
    const ScreenDef* screen = definitions.FindScreen(view.screen);
    if (!screen) return info;
    const auto& screens = definitions.screens();
    info.AddChild(MakeSet(u"SI", {{u"SX", Number(screen - screens.data())}}));
    const std::vector<std::string>* group = screen->SubViewsOf(view.name);
    info.AddChild(
        ViewItems(u"DI", definitions, screen->ViewTabs(), group ? group->front() : view.name, strings));
    if (group) info.AddChild(ViewItems(u"SDI", definitions, *group, view.name, strings));
    if (std::find(screen->picker.begin(), screen->picker.end(), view.name) != screen->picker.end())
        info.AddChild(ViewItems(u"VI", definitions, screen->picker, view.name, strings));
    return info;
}

void AdvanceThread(std::vector<ThreadStep>& thread, ThreadStep step, bool fresh) {
    if (fresh) thread.clear();
    const auto known = std::find_if(thread.begin(), thread.end(),
                                    [&](const ThreadStep& earlier) { return earlier.view == step.view; });
    thread.erase(known, thread.end());
    thread.push_back(std::move(step));
}

void AddThreadBarInfo(CKXAxPropertySet& viewInfo, const Definitions& definitions,
                      const std::vector<ThreadStep>& thread) {
    std::string markup;
    CKXAxPropertySet links(u"tblinks");
    for (size_t i = 0; i < thread.size(); ++i) {
        const std::string id = std::to_string(i);
        const ViewDef* view = definitions.FindView(thread[i].view);
        if (i > 0) markup += " <span class=\"threadbar-arrow\">&gt;</span> ";
        // The link goes back to the view and its record, as the page's ZORGotoThread asks for them.
        const auto argument = [](const std::string& text) {
            return "'" + Html(U8(CKXAxUtil::EscapeJSString(U16(text), true))) + "'";
        };
        markup += "<a id=\"k_tb_" + id + "\" class=\"threadbar-link\" href=\"#\" onclick=\"return " +
                  "top._zor._zorapp.ZORGotoThread(" + argument(thread[i].view) + ", " +
                  argument(thread[i].rowId) + ")\">" + Html(view ? view->title : thread[i].view) + "</a>";
        links.AddChild(MakeSet(u"l", {{u"View", U16(thread[i].view)}, {u"ViewId", U16(id)}}));
    }
    viewInfo.SetProperty(u"tb", U16(markup));
    viewInfo.AddChild(MakeSet(u"tblinks"))->AddChild(links);
}

std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

CKXAxPropertySet HistoryInfo(const ViewDef& view, std::string_view rowId) {
    // Each argument travels percent-encoded: the action is written into a history document as part of a
    // quoted handler inside a quoted script string, where no quote or backslash may stand.
    const auto argument = [](std::string_view text) {
        return u"decodeURIComponent('" + U16(PercentEncoded(text)) + u"')";
    };
    return MakeSet(u"hui", {{u"n", U16(view.title)},
                            {u"hnact", u"top._zor._zorapp.ZORGotoThread(" + argument(view.name) + u", " +
                                           argument(rowId) + u")"}});
}

std::string ViewNavigationHtml(const Definitions& definitions, const ViewDef& view) {
    const ScreenDef* screen = definitions.FindScreen(view.screen);
    if (!screen) return {};
    std::string html = NavigationControl("k_vctrl", "Tab", "Detail Category", 21);
    if (screen->SubViewsOf(view.name))
        html += NavigationControl("k_svctrl", "Tab", "Detail Category View", 21);
    if (std::find(screen->picker.begin(), screen->picker.end(), view.name) != screen->picker.end())
        html += NavigationControl("k_vis", "Select", "Category View", 20);
    return html;
}

}  // namespace sample
