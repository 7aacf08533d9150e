// The application menu and the application toolbar of the screen bar. Their native objects hand their
// work to the script objects here (each object's jsObj), which take the menu bar's entries and the
// toolbar's buttons from the command manager's global menu; a chosen item or a clicked button goes back
// to the command manager, which runs its command.

function ZORCommandManager() {
    return top._zor._zorapp.K_App.GetCommandMgr();
}

// The screen point under the element's bottom left corner. The screen bar is the first of the page's
// rows, so its page begins where the top window's client area does.
function ZORScreenPointBelow(element) {
    var x = 0;
    var y = element.offsetHeight;
    for (var at = element; at; at = at.offsetParent) {
        x += at.offsetLeft;
        y += at.offsetTop;
    }
    return {x: top.screenLeft + x, y: top.screenTop + y};
}

// The entries of the global menu of that type, with their indices in it.
function ZOREntries(global, type) {
    var entries = [];
    for (var i = 0; i < global.GetChildCount(); i++) {
        var entry = global.GetChild(i);
        if (entry.GetProperty("Type") == type) entries.push({index: i, set: entry});
    }
    return entries;
}

// The entries of the menu bar: the global menu's sub menus that no other menu holds.
function ZORBarEntries(global) {
    var entries = ZOREntries(global, "Menu");
    var bar = [];
    for (var i = 0; i < entries.length; i++) {
        if (!entries[i].set.GetProperty("In")) bar.push(entries[i]);
    }
    return bar;
}

// The left edge of the element, and its right edge, in the page.
function ZOREdges(element) {
    var left = 0;
    for (var at = element; at; at = at.offsetParent) left += at.offsetLeft;
    return {left: left, right: left + element.offsetWidth};
}

// The thread bar shows the newest crumbs its line has room for beside the menu bar and the toolbar, each
// crumb whole; the older ones give way to an ellipsis before them. Fitted again whenever the application
// updates the toolbar (after each reply, with the thread bar's new markup) and when the line's width
// changes (the task pane opens or closes).
function ZORFitThreadBar() {
    var bar = document.getElementById("k_tb");
    var more = document.getElementById("k_tb_more");
    if (!bar || !more) return false;
    var crumbs = [];
    for (var crumb = document.getElementById("k_tbc_0"); crumb;
         crumb = document.getElementById("k_tbc_" + crumbs.length))
        crumbs.push(crumb);
    // The newest crumb shows whatever room it has: alone, it does not ask where the line ends.
    if (crumbs.length < 2) {
        ZORShowCrumbsFrom(crumbs, more, 0);
        return true;
    }
    var markup = [more.className, more.innerHTML];
    for (var i = 0; i < crumbs.length; i++)
        markup.push(crumbs[i].className, crumbs[i].innerHTML);
    markup = markup.join("\n");
    // Each read of a box after a change lays the bar's page out again. The crumbs are first shown as the
    // last fit of the same crumbs left them: where the bar's end and the newest crumb's are as they were
    // then, the crumb before the first shown still has no room, and the fit stands.
    var last = ZORFitThreadBar.last;
    var first = last && last.markup == markup ? last.first : 0;
    ZORShowCrumbsFrom(crumbs, more, first);
    // The bar's own padding on the right stays clear.
    var end = ZOREdges(bar).right - 6;
    var newest = crumbs[crumbs.length - 1];
    var right = ZOREdges(newest).right;
    if (first > 0 && (end != last.end || right != last.right)) {
        first = 0;
        ZORShowCrumbsFrom(crumbs, more, first);
        end = ZOREdges(bar).right - 6;
        right = ZOREdges(newest).right;
    }
    for (; first < crumbs.length - 1 && right > end; first++) {
        crumbs[first].style.display = "none";
        more.style.display = "";
        right = ZOREdges(newest).right;
    }
    ZORFitThreadBar.last = {markup: markup, first: first, end: end, right: right};
    // The ellipsis names the crumb it leads to; an attribute written again unchanged would lay the page
    // out anew.
    if (first > 0) {
        var title = document.getElementById("k_tb_" + (first - 1)).innerText;
        if (more.title != title) more.title = title;
    }
    return true;
}

// The crumbs from `first` on shown, those before it given way to the ellipsis. A display written again
// unchanged is left alone: an empty one would still be a declaration of its own.
function ZORShowCrumbsFrom(crumbs, more, first) {
    for (var i = 0; i < crumbs.length; i++)
        ZORSetDisplay(crumbs[i], i < first ? "none" : "");
    ZORSetDisplay(more, first > 0 ? "" : "none");
}

function ZORSetDisplay(element, display) {
    if (element.style.display != display) element.style.display = display;
}

// The ellipsis leads to the newest crumb it stands for: that step of the thread, whose older crumbs then
// have room again.
function ZORThreadBarMore() {
    var hidden = null;
    for (var i = 0; document.getElementById("k_tbc_" + i); i++) {
        if (document.getElementById("k_tbc_" + i).style.display == "none") hidden = i;
    }
    if (hidden === null) return false;
    document.getElementById("k_tb_" + hidden).click();
    return false;
}

// The application menu: the menu bar shows the global menu's sub menus; a click on one shows it as a
// native popup menu under its entry. A sub menu that names its entry ("In") is shown at the end of that
// entry's menu and runs its items by its own menu type ("MenuType": utility links, reports, tasks):
// their states are the engine's, not the applet's.
var ZORAppMenu = {
    menu: null,
    global: null,
    // The entry whose menu is open, lit. Tracking a menu returns at once here and its choice comes later,
    // so the entry stays lit until the page hears of the menu's end: another entry opens its menu, the bar
    // is clicked, or the toolbar is updated after the chosen command's reply.
    lit: null,

    Start: function (app, menu, global) {
        this.menu = menu;
        this.global = global;
        menu.jsObj = this;
        menu.SetMenuName("Application", "Application");
        menu.SetApplication(app);
        menu.SetHtmlID("k_menubar");
        app.SetMenu(menu);
        var entries = ZORBarEntries(global);
        var html = "";
        for (var i = 0; i < entries.length; i++) {
            html += '<a id="k_menu_' + i + '" class="menubar-item" href="#" onclick="return ZORAppMenu.ShowMenu(' +
                    i + ', 0)">' + entries[i].set.GetProperty("Caption") + "</a> ";
        }
        document.getElementById("k_menubar").innerHTML = html;
    },

    // The entry of the menu bar at that index; -1 (the keyboard's menu command) the first one.
    ShowMenu: function (index, rtl) {
        var entries = ZORBarEntries(this.global);
        if (index < 0) index = 0;
        if (index >= entries.length) return false;
        var items = entries[index].set;
        // The items' states as the applet on show gives them now.
        ZORCommandManager().ProcessMenu(items);
        var entry = document.getElementById("k_menu_" + index);
        var point = ZORScreenPointBelow(entry);
        this.Light(entry);
        this.menu.CreatePopupMenu("#FFFFFF", rtl != 0);
        this.menu.AddMenuItems("Application", items);
        var typed = ZOREntries(this.global, "Menu");
        for (var i = 0; i < typed.length; i++) {
            if (typed[i].set.GetProperty("In") != items.GetProperty("Caption")) continue;
            var holder = top._zor._zorapp.K_App.NewPropertySet();
            holder.AddChild(typed[i].set);
            this.menu.AddMenuItems(typed[i].set.GetProperty("MenuType"), holder);
        }
        this.menu.ShowMenu(point.x, point.y);
        return false;
    },

    Light: function (entry) {
        if (this.lit && this.lit != entry) this.lit.className = "menubar-item";
        this.lit = entry;
        if (entry && entry.className != "menubar-item menubar-item-open") entry.className = "menubar-item menubar-item-open";
    },

    OpenMenu: function (name) {
        var entries = ZORBarEntries(this.global);
        for (var i = 0; i < entries.length; i++) {
            if (entries[i].set.GetProperty("Caption") == name) return this.ShowMenu(i, 0);
        }
        return false;
    },
    CloseMenu: function () {
        return true;
    },
    SelectMenuItem: function (name) {
        return false;
    },
    // What a test tool reads of the menu bar: its entries' names (their captions, as OpenMenu takes
    // them), the captions it shows, and their states (an entry of the bar is always enabled).
    GetMenuItemsInfo: function (menuName, property) {
        var entries = ZORBarEntries(this.global);
        var answer = [];
        for (var i = 0; i < entries.length; i++)
            answer.push(property == "MenuItemStates" ? "Enabled" : entries[i].set.GetProperty("Caption"));
        return answer;
    }
};

// The application toolbar: one link a button, enabled while its command may run.
var ZORAppToolbar = {
    toolbar: null,
    items: [],
    links: [],
    span: null,
    index: 0,

    Start: function (app, toolbar, global) {
        this.toolbar = toolbar;
        var buttons = ZOREntries(global, "Toolbar");
        if (buttons.length) {
            var set = buttons[0].set;
            for (var i = 0; i < set.GetChildCount(); i++) {
                var item = set.GetChild(i);
                if (item.GetProperty("Type") == "Command")
                    this.items.push({caption: item.GetProperty("Caption"), command: item.GetProperty("Command")});
            }
        }
        toolbar.jsObj = this;
        toolbar.SetName("Application");
        toolbar.SetHtmlID("k_toolbar");
        toolbar.SetApplication(app);
        toolbar.SetIndex(0);
        app.AddToolbar(toolbar);
        toolbar.Draw(document.getElementById("k_toolbar"));
    },

    Draw: function (span) {
        var html = "";
        for (var i = 0; i < this.items.length; i++) {
            html += '<a id="k_tbi_' + i + '" class="toolbar-item" href="#" onclick="return ZORAppToolbar.HandleEvent(' +
                    i + ', null)">' + this.items[i].caption + "</a> ";
        }
        span.innerHTML = html;
        this.span = span;
        // Every reply updates the toolbar: its links are found once, not searched for in the page each time.
        this.links = [];
        for (var j = 0; j < this.items.length; j++)
            this.links.push(document.getElementById("k_tbi_" + j));
        this.Update();
        return true;
    },

    Update: function () {
        ZORAppMenu.Light(null);
        var manager = ZORCommandManager();
        for (var i = 0; i < this.items.length; i++) {
            var enabled = manager.CanInvokeCommand(this.items[i].command) == 1;
            this.items[i].enabled = enabled;
            var link = this.links[i];
            var className = enabled ? "toolbar-item" : "toolbar-item toolbar-item-disabled";
            // A class written again unchanged would lay the page out anew.
            if (link && link.className != className) link.className = className;
        }
        ZORFitThreadBar();
        return true;
    },

    HandleEvent: function (index, event) {
        var item = this.items[index];
        if (!item) return false;
        this.Update();
        if (item.enabled) ZORCommandManager().InvokeCommand(item.command);
        this.Update();
        return false;
    },

    GoToItem: function (name) {
        for (var i = 0; i < this.items.length; i++) {
            if (this.items[i].caption == name) return this.HandleEvent(i, null);
        }
        return false;
    },
    SetIndex: function (index) {
        this.index = index;
        return true;
    },
    GetToolbarItemNames: function (kind) {
        var names = [];
        for (var i = 0; i < this.items.length; i++) {
            if (kind == "ToolbarItemHtmlIDs") names.push("k_tbi_" + i);
            else if (kind == "ToolbarItemStates") names.push(this.items[i].enabled ? "Enabled" : "Disabled");
            else names.push(this.items[i].caption);
        }
        return names;
    }
};

// The barcode scanner: the engine's set-up names the keys that begin and end a scan and the control that
// takes what was scanned; the command manager collects the characters between the two keys and calls
// Scanned with them.
var ZORBarcode = {
    control: "",

    Start: function (app, global) {
        var setups = ZOREntries(global, "Barcode");
        if (!setups.length) return false;
        var setup = setups[0].set;
        this.control = setup.GetProperty("Control");
        app.GetCommandMgr().SetupBarcode(parseInt(setup.GetProperty("BeginKey"), 10), 0, 0, 0,
                                         parseInt(setup.GetProperty("EndKey"), 10), 0, 0, 0, this, "Scanned");
        return true;
    },

    // The scan goes into the control of the applet the user works in, as typed there.
    Scanned: function (text) {
        var view = top._zor._zorapp.K_App.GetMainView();
        var applet = view ? view.GetActiveApplet() : null;
        if (applet && this.control) applet.SetControlValueByName(this.control, text);
        return true;
    }
};
