// The sample's navigation: the screen tabs of the screen bar, and in each view's layout the view tabs of
// its screen, the sub-view tabs of a view that belongs to a group of sub-views, and the visibility picker.
// The client's navigation controls show them and post a click back as a GotoPageTab or GotoView request.
#include <algorithm>

#include "foundation/axutil.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "webengine/sample/sample_application_impl.h"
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
        AdoptChild(set, MakeSet(u"II", {{u"VN", strings.Index(name)}, {u"CP", strings.Index(view->title)}}));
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
        if (screen.floating) continue;
        CKXAxPropertySet* tab = AdoptChild(tabs, MakeSet(u"II", {{u"SN", U16(screen.name)},
                                                                 {u"VN", U16(screen.views.front())},
                                                                 {u"CP", U16(screen.title)}}));
        // The address travels HTML-encoded, as the tab's texts may.
        if (!screen.icon.empty())
            tab->SetProperty(u"sti", CKXAxUtil::HTMLEncode(std::u16string(pictureUrl) + U16(screen.icon)));
    }
    CKXAxPropertySet info(u"nci");
    AdoptChild(info, std::move(tabs));
    return info;
}

CKXAxPropertySet ViewNavigationInfo(const Definitions& definitions, const ViewDef& view,
                                    StringTable& strings) {
    CKXAxPropertySet info(u"nci");
    const ScreenDef* screen = definitions.FindScreen(view.screen);
    if (!screen) return info;
    if (screen->floating) {
        // The texts as string-cache indices, as the view tabs' are.
        AdoptChild(*AdoptChild(info, MakeSet(u"FTI")),
                   MakeSet(u"II", {{u"SN", strings.Index(screen->name)},
                                   {u"VN", strings.Index(screen->views.front())},
                                   {u"CP", strings.Index(screen->title)}}));
    } else {
        // The screen's place among the bar's own tabs.
        const auto& screens = definitions.screens();
        const int64_t index =
            std::count_if(screens.data(), screen, [](const ScreenDef& before) { return !before.floating; });
        AdoptChild(info, MakeSet(u"SI", {{u"SX", Number(index)}}));
    }
    // A view no tab leads to has no view tabs in its layout.
    if (!screen->HasTabFor(view.name)) return info;
    const std::vector<std::string>* group = screen->SubViewsOf(view.name);
    AdoptChild(
        info, ViewItems(u"DI", definitions, screen->ViewTabs(), group ? group->front() : view.name, strings));
    if (group) AdoptChild(info, ViewItems(u"SDI", definitions, *group, view.name, strings));
    if (std::find(screen->picker.begin(), screen->picker.end(), view.name) != screen->picker.end())
        AdoptChild(info, ViewItems(u"VI", definitions, screen->picker, view.name, strings));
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
    std::vector<std::u16string> titles;
    for (const ThreadStep& step : thread) {
        const ViewDef* view = definitions.FindView(step.view);
        titles.push_back(U16(view ? view->title : step.view));
    }
    // The ellipsis stands for the crumbs that give way when the line is full, and leads to the newest of
    // them (the page's ZORThreadBarMore), from where the older ones show again.
    std::string markup =
        "<a id=\"k_tb_more\" class=\"threadbar-link\" href=\"#\" style=\"display: none\" "
        "onclick=\"return ZORThreadBarMore()\">...</a>";
    CKXAxPropertySet links(u"tblinks");
    for (size_t i = 0; i < thread.size(); ++i) {
        const std::string id = std::to_string(i);
        markup += "<span id=\"k_tbc_" + id + "\" class=\"threadbar-crumb\">";
        if (i > 0) markup += " <span class=\"threadbar-arrow\">&gt;</span> ";
        // The link goes back to the view and its record, as the page's ZORGotoThread asks for them.
        const auto argument = [](const std::string& text) {
            return "'" + Html(U8(CKXAxUtil::EscapeJSString(U16(text), true))) + "'";
        };
        markup += "<a id=\"k_tb_" + id + "\" class=\"threadbar-link\" href=\"#\" onclick=\"return " +
                  "top._zor._zorapp.ZORGotoThread(" + argument(thread[i].view) + ", " +
                  argument(thread[i].rowId) + ")\">" + Html(U8(titles[i])) + "</a></span>";
        AdoptChild(links, MakeSet(u"l", {{u"View", U16(thread[i].view)}, {u"ViewId", U16(id)}}));
    }
    viewInfo.SetProperty(u"tb", U16(markup));
    AdoptChild(*AdoptChild(viewInfo, MakeSet(u"tblinks")), std::move(links));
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
    if (!screen || !screen->HasTabFor(view.name)) return {};
    const bool grouped = screen->SubViewsOf(view.name) != nullptr;
    // Sub-views as links take a link row under the view tabs.
    std::string html = grouped && screen->subViewLinks
                           ? NavigationControl("k_vctrl", "Tab", "Detail Category With View", 40)
                           : NavigationControl("k_vctrl", "Tab", "Detail Category", 21);
    if (grouped && !screen->subViewLinks)
        html += NavigationControl("k_svctrl", "Tab", "Detail Category View", 21);
    if (std::find(screen->picker.begin(), screen->picker.end(), view.name) != screen->picker.end())
        html += NavigationControl("k_vis", "Select", "Category View", 20);
    return html;
}

Reply SampleApplication::Impl::GotoView(const Request& request, SessionState& state) {
    std::optional<int64_t> pageSize;
    if (request.HasForm(u"PageSize")) pageSize = platform::ParseInt64(request.Form(u"PageSize"));
    // A bookmark names the record as the outermost of the row ids a request carries.
    const std::string rowId =
        request.HasForm(u"ZORRowId") ? Form(request, u"ZORRowId") : Form(request, u"ZORRowId0");
    // A tab that leads into another screen's view is that screen's tab: the thread starts anew there.
    const bool tab = request.Form(u"ZORKeepContext") == u"1";
    const ViewDef* next = definitions->FindView(Form(request, u"ZORView"));
    const bool intoOtherScreen = tab && next && state.view && next->screen != state.view->def->screen;
    return ShowView(Form(request, u"ZORView"), rowId, pageSize, state, tab, nullptr, intoOtherScreen);
}

// A screen tab: the screen's first view.
Reply SampleApplication::Impl::GotoScreen(const Request& request, SessionState& state) {
    const ScreenDef* screen = definitions->FindScreen(Form(request, u"ZORScreen"));
    if (!screen)
        throw RequestError("SampleErrNoSuchScreen",
                           "There is no screen \"" + Form(request, u"ZORScreen") + "\".");
    return ShowView(screen->views.front(), "", std::nullopt, state, false, nullptr, true);
}

// The view becomes the session's view: its primary component reads its records, only the record of
// `rowId` when one is named. With `keepContext` (a view tab), a view of the same business object goes
// on with the query and the current record of the view it replaces. With `carried`, the view is built
// again on the records of that state (its queries, pages and active records) and with its toggles.
// The reply's object info builds the view on the client.
// `extraInfo` goes with the view's object info (the task pane's, for one).
Reply SampleApplication::Impl::ShowView(const std::string& name, std::string rowId,
                                        std::optional<int64_t> pageSize, SessionState& state,
                                        bool keepContext, const ViewState* carried, bool freshThread,
                                        std::span<const CKXAxPropertySet> extraInfo) {
    const ViewDef* view = definitions->FindView(name);
    if (!view) throw RequestError("SampleErrNoSuchView", "There is no view \"" + name + "\".");
    ViewState next = NewViewState(*view, std::to_string(state.zones + 1));
    if (carried) {
        next.toggled = carried->toggled;
        for (size_t i = 0; i < next.busComps.size(); ++i) {
            const BusCompState& from = carried->busComps[i];
            BusCompState& to = next.busComps[i];
            to.criteria = from.criteria;
            to.searchSpec = from.searchSpec;
            to.sortSpec = from.sortSpec;
            to.offset = from.offset;
            to.active = from.active;
        }
    }
    Statement layouts =
        store.db().Prepare("SELECT applet, layout FROM saved_list_layouts WHERE user_id = ?1");
    layouts.Bind(1, state.userId);
    while (layouts.Step())
        next.listLayouts[layouts.Text(0)] = layouts.Text(1);
    SessionState trial = state;
    trial.view = std::move(next);
    BusData data = Data(trial);
    BusCompState& primary = trial.view->busComps.front();
    const BusCompState* context =
        keepContext && rowId.empty() && state.view && state.view->def->busObj == view->busObj
            ? state.view->FindByName(primary.def->name)
            : nullptr;
    // A view that lists its records goes to the named record among all of them (the browser's history,
    // the thread bar); a view of one record at a time shows that record alone (a drill-down, a bookmark).
    const bool listed = std::any_of(view->applets.begin(), view->applets.end(), [&](const AppletDef& applet) {
        return applet.list && applet.busComp == primary.def->name;
    });
    if (!rowId.empty() && !listed) primary.criteria[0] = "=" + rowId;
    if (pageSize) data.SetPageSize(primary, *pageSize);
    if (context)
        data.LoadInContext(primary, *context);
    else if (!rowId.empty() && listed)
        data.LoadAtRecord(primary, rowId, primary.pageSize);
    else
        data.Load(primary);
    for (BusCompState& other : trial.view->busComps) {
        if (other.parent < 0 && &other != &primary) data.Load(other);
    }
    for (const AppletDef& applet : view->applets) {
        if (applet.kind == AppletKind::Tree)
            trial.view->treePages[applet.name] =
                TreeData(store.db(), *definitions->FindBusComp(applet.busComp), applet).TopPage();
    }
    state = std::move(trial);
    ++state.zones;
    AdvanceThread(state.thread, {view->name, rowId}, freshThread);

    CKXAxPropertySet api(u"api");
    AddViewObjectInfo(api, *state.view, strings);
    const int viewInfo = api.FindChildByType(u"nv", 0);
    AddThreadBarInfo(*api.GetChild(viewInfo)->GetChild(0), *definitions, state.thread);
    // After the view: the new view drops the navigation the old one had cached.
    AdoptChild(api, ViewNavigationInfo(*definitions, *view, strings));
    for (const CKXAxPropertySet& info : extraInfo)
        api.AddChild(info);
    Reply reply = Reply::Rpc().Status(u"NewLayout").Set(u"View", U16(view->name));
    CKXAxPropertySet history = HistoryInfo(*view, ActiveRowId(state.view->busComps.front()));
    reply.Adopt(history);
    // The query box of the view's layout shows the view's queries, the first chosen; it takes them
    // when it binds, so the list comes before the layout.
    if (!view->queries.empty()) {
        CKXAxPropertySet queries = MakeSet(u"PI", {{u"SHOW_EMPTY_STRING", u"FALSE"}, {u"SX", u"0"}});
        for (const NamedQueryDef& query : view->queries)
            AdoptChild(queries, MakeSet(u"q", {{u"CP", U16(query.name)}}));
        CKXAxPropertySet navigation(u"nci");
        AdoptChild(navigation, std::move(queries));
        reply.Adopt(navigation);
    }
    // Each applet takes the keys every applet takes (Escape undoes, Ctrl+Enter saves); a form or a
    // list also takes the keys of record applets, a list those of lists.
    CKXAxPropertySet keys(u"Accelerators");
    for (const AppletDef& applet : view->applets) {
        CKXAxPropertySet* set = AdoptChild(keys, MakeSet(U16(applet.name)));
        if (applet.kind == AppletKind::Form || applet.kind == AppletKind::List)
            AdoptChild(*set, MakeSet(u"", {{u"class", std::u16string(kRecordAppletKeys)}}));
        if (applet.kind == AppletKind::List)
            AdoptChild(*set, MakeSet(u"", {{u"class", std::u16string(kListAppletKeys)}}));
    }
    CKXAxPropertySet commands(u"Command Manager");
    AdoptChild(commands, std::move(keys));
    AddCommandStates(commands, *view);
    reply.Adopt(commands);
    reply.Adopt(api);
    return reply;
}

// The user chose another applet of the toggle ("ZORSeq", its place in the group): the view is laid out
// again with it, on the records it showed.
Reply SampleApplication::Impl::ToggleTo(const Request& request, size_t appletIndex, SessionState& state) {
    const ViewState& view = CurrentView(state);
    const int group = view.def->ToggleGroup(appletIndex);
    if (group < 0) throw RequestError("SampleErrNoToggle", "The applet has no toggle.");
    const std::u16string text =
        request.HasForm(u"ZORSeq") ? request.Form(u"ZORSeq") : Property(Input(request), u"ZORSeq");
    const std::optional<int64_t> seq = platform::ParseInt64(text);
    const std::vector<size_t>& members = view.def->toggles[static_cast<size_t>(group)];
    if (!seq || *seq < 0 || *seq >= static_cast<int64_t>(members.size()))
        throw RequestError("SampleErrNoSuchToggle", "The toggle has no choice \"" + U8(text) + "\".");
    ViewState carried = view;
    carried.toggled[static_cast<size_t>(group)] = static_cast<size_t>(*seq);
    return ShowView(view.def->name, "", std::nullopt, state, false, &carried);
}

// A predefined query of the view on show, run on its primary component in place of the user's query.
Reply SampleApplication::Impl::ExecuteNamedQuery(const std::string& name, SessionState& state) {
    ViewState& view = CurrentView(state);
    for (const NamedQueryDef& query : view.def->queries) {
        if (query.name != name) continue;
        Notifications notes;
        Data(state).ExecuteQuery(view.busComps.front(), {}, query.searchSpec, "", notes);
        return Completed(notes, state);
    }
    throw RequestError("SampleErrNoSuchQuery", "The view has no query \"" + name + "\".");
}

}  // namespace sample
