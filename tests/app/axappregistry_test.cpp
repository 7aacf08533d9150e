// The application's registries: toolbars with their indices, menus, external objects, the children that
// test tools walk, accelerator requests and the toolbar refresh after a reply.
#include "app_fixture.h"
#include "face_fakes.h"
#include "platform/com/safearray.h"
#include "webengine/reply.h"

namespace apptest {
namespace {

// Nothing is started here. Tests that need a running application or a main view call Start and
// ShowMainView themselves; the others work on the registries alone.
class RegistryTest : public AppTest {
protected:
    // Gives an empty pointer when the application has no toolbar at the index, so a test can check
    // the result as a truth value.
    platform::ComPtr<IKXToolbar> ToolbarAt(int16_t index) {
        platform::ComPtr<IKXToolbar> toolbar;
        app->GetToolbarAt(index, toolbar.Receive());
        return toolbar;
    }

    // Copies the names into a vector that compares with ==. The optional flag passes on
    // GetChildNames' own answer, which tells a type without children (true, no names) from a type
    // that is not supported (false).
    std::vector<std::u16string> ChildNames(AUTO_OBJECTTYPE type, bool* known = nullptr) {
        CKXAtlStringArray names;
        const bool answered = app->GetChildNames(type, names);
        if (known) *known = answered;
        return {names.begin(), names.end()};
    }

    // An accelerator request's argument: an array of VARIANTs.
    static VARIANT Arguments(std::vector<VARIANT> elements) {
        SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i)
            EXPECT_EQ(array.PutElement({static_cast<int32_t>(i)}, elements[i]), S_OK);
        return VARIANT(std::move(array));
    }
};

TEST_F(RegistryTest, AToolbarReplacingAnotherOfItsNameTakesItsIndex) {
    auto a = FakeToolbar::Create(u"A");
    auto b = FakeToolbar::Create(u"B");
    auto c = FakeToolbar::Create(u"C");
    for (auto* toolbar : {a.Get(), b.Get(), c.Get()})
        app->AddToolbar(toolbar);
    // Indices count from 0 in the order of registration.
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(c->index, 2);

    auto newB = FakeToolbar::Create(u"B");
    app->AddToolbar(newB.Get());

    // The new "B" takes index 1 and not 3, so "C" keeps index 2 and indices already handed out
    // stay valid.
    EXPECT_EQ(newB->index, 1);
    EXPECT_EQ(ToolbarAt(1).Get(), static_cast<IKXToolbar*>(newB.Get()));
    EXPECT_EQ(ToolbarAt(2).Get(), static_cast<IKXToolbar*>(c.Get()));
    platform::ComPtr<IKXToolbar> byName;
    app->GetToolbarByName(u"B", byName.Receive());
    EXPECT_EQ(byName.Get(), static_cast<IKXToolbar*>(newB.Get()));
    byName.Reset();
    // The old "B" is let go: only the test holds it now.
    EXPECT_EQ(b->AddRef(), 2u);
    // Takes back the reference that AddRef added just to read the count: one held by the test plus
    // this one makes 2. A registry still holding the old toolbar would have made it 3.
    b->Release();
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(RegistryTest, ToolbarLookupsOutsideTheRegistryAnswerNull) {
    for (const char16_t* name : {u"A", u"B", u"C"})
        app->AddToolbar(FakeToolbar::Create(name).Get());

    // Three toolbars fill the indices 0 to 2, so 3 is the first one outside.
    EXPECT_FALSE(ToolbarAt(3));
    EXPECT_TRUE(asserts.Saw("CKXAxApp::GetToolbarAt - in parameter index is out of range."));
    EXPECT_FALSE(ToolbarAt(-1));
    platform::ComPtr<IKXToolbar> missing;
    app->GetToolbarByName(u"a", missing.Receive());  // names are case-sensitive
    EXPECT_FALSE(missing);

    auto refusing = FakeToolbar::Create(u"D");
    // A toolbar that refuses its index is reported and left out of the registry, so the lookup by
    // name must not find it either.
    refusing->failSetIndex = true;
    app->AddToolbar(refusing.Get());
    EXPECT_TRUE(asserts.Saw("CKXAxApp::AddToolbar - failed to set toolbar index."));
    app->GetToolbarByName(u"D", missing.Receive());
    EXPECT_FALSE(missing);
}

TEST_F(RegistryTest, UpdateToolbarsDoesNotReenterFromAToolbarsUpdate) {
    auto toolbar = FakeToolbar::Create(u"Main");
    std::vector<bool> innerAnswers;
    // The toolbar calls UpdateToolbars again from inside its own update. Without the guard that
    // would recurse without end; with it the inner call answers false and updates nothing, which
    // leaves the count at 1.
    toolbar->onUpdate = [&] { innerAnswers.push_back(app->UpdateToolbars()); };
    app->AddToolbar(toolbar.Get());

    EXPECT_TRUE(app->UpdateToolbars());

    EXPECT_EQ(toolbar->updates, 1);
    EXPECT_EQ(innerAnswers, std::vector<bool>{false});
    EXPECT_TRUE(app->UpdateToolbars());  // the guard is down again
}

TEST_F(RegistryTest, AReplyRefreshesAppletsAndToolbarsUnlessAGotoUrlIsAboutToRun) {
    Start();
    ShowMainView();
    auto toolbar = FakeToolbar::Create(u"Main");
    app->AddToolbar(toolbar.Get());
    engine.OnOther([](const webengine::Request&) { return webengine::Reply::Rpc().Set(u"Answer", u"1"); });
    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"Ping");
    CKXAxPropertySet reply;

    // One request with one reply refreshes the applets and the toolbars exactly once, and the
    // counts below build on that.
    ASSERT_TRUE(app->CallZOR(app.get(), request, reply));
    EXPECT_EQ(View().refreshed, 1);
    EXPECT_EQ(toolbar->updates, 1);

    // A recorded GotoURL replaces the page: only a requested toolbar refresh still runs.
    app->SetPendingGotoURL(u"about:blank", nullptr, true, u"", u"", false);
    app->RefreshAfterReply();
    EXPECT_EQ(View().refreshed, 1);
    EXPECT_EQ(toolbar->updates, 1);
    // The requested refresh raises the toolbar count from 1 to 2 while the view stays at 1: the
    // request covers toolbars only, even with the GotoURL still pending.
    app->SetRefreshTB(true);
    app->RefreshAfterReply();
    EXPECT_EQ(View().refreshed, 1);
    EXPECT_EQ(toolbar->updates, 2);
    app->RefreshAfterReply();  // the request was used up
    EXPECT_EQ(toolbar->updates, 2);
}

TEST_F(RegistryTest, MenusAreRegisteredUnderTheirAutomationName) {
    // A menu whose name cannot be read is reported and not registered. The empty name further down
    // is reported too, but that menu is registered all the same and can be found under the empty
    // name.
    auto nameless = FakeMenu::CreateNameless();
    app->SetMenu(nameless.Get());
    EXPECT_TRUE(asserts.Saw("CKXAxApp::SetMenu - failed to retrieve the Menu name."));
    EXPECT_FALSE(app->GotoApplicationMenu());

    auto empty = FakeMenu::Create(u"");
    app->SetMenu(empty.Get());
    EXPECT_TRUE(asserts.Saw("CKXAxApp::SetMenu - Empty menu name."));
    platform::ComPtr<IKXMenu> found;
    EXPECT_TRUE(app->GetMenuByName(u"", found.Receive()));
    EXPECT_EQ(found.Get(), static_cast<IKXMenu*>(empty.Get()));

    // Both menus carry the name that GotoApplicationMenu looks for. The later one replaces the
    // earlier, so only the second is shown, and it is shown once, with the arguments -1 and 0.
    auto first = FakeMenu::Create(u"KarvMenu");
    auto second = FakeMenu::Create(u"KarvMenu");
    app->SetMenu(first.Get());
    app->SetMenu(second.Get());
    EXPECT_TRUE(app->GotoApplicationMenu());
    EXPECT_TRUE(first->shown.empty());
    ASSERT_EQ(second->shown.size(), 1u);
    EXPECT_EQ(second->shown[0], (std::pair<int16_t, int32_t>(-1, 0)));
}

TEST_F(RegistryTest, AnExternalObjectIdIsRegisteredOnce) {
    auto first = FakeExtObject::Create(OBJTYPE_EXTOBJECT);
    auto second = FakeExtObject::Create(OBJTYPE_EXTOBJECT);

    EXPECT_EQ(app->RegisterExtObject(u"pane", first.Get()), S_OK);
    // A second object under a taken id is refused and the first stays; to replace it, a caller has
    // to unregister the id first. A null object is refused under a free id as well.
    EXPECT_EQ(app->RegisterExtObject(u"pane", second.Get()), E_INVALIDARG);
    EXPECT_EQ(app->RegisterExtObject(u"other", nullptr), E_INVALIDARG);
    platform::ComPtr<IKXExtObject> found;
    app->GetExtObject(u"pane", found.Receive());
    EXPECT_EQ(found.Get(), static_cast<IKXExtObject*>(first.Get()));

    EXPECT_EQ(app->UnregisterExtObject(u"pane"), S_OK);
    EXPECT_EQ(app->UnregisterExtObject(u"pane"), E_INVALIDARG);
    // The pointer held the first object until now, so the lookup of a removed id has to leave it
    // empty.
    app->GetExtObject(u"pane", found.Receive());
    EXPECT_FALSE(found);
}

TEST_F(RegistryTest, TestToolsWalkTheRegisteredChildrenByType) {
    Start();
    ShowMainView();
    auto menu = FakeMenu::Create(u"KarvMenu");
    auto reports = FakeMenu::Create(u"Reports");
    // Reports is registered before KarvMenu, yet the expected list names KarvMenu first: the order
    // of the names is not the order of registration.
    app->SetMenu(reports.Get());
    app->SetMenu(menu.Get());
    app->AddToolbar(FakeToolbar::Create(u"Main").Get());
    auto threadbar = FakeThreadBar::Create();
    app->SetThreadbar(threadbar.Get());
    auto pane = FakeExtObject::Create(OBJTYPE_EXTOBJECT);
    app->RegisterExtObject(u"pane", pane.Get());
    // Registered as an external object but of type OBJTYPE_MENU. It must show up neither among the
    // external objects nor among the menus.
    app->RegisterExtObject(u"other kind", FakeExtObject::Create(OBJTYPE_MENU).Get());

    struct Case {
        AUTO_OBJECTTYPE type;
        std::vector<std::u16string> names;
        bool known;
    };
    const Case cases[] = {
        {OBJTYPE_MENU, {u"KarvMenu", u"Reports"}, true},
        {OBJTYPE_TOOLBAR, {u"Main"}, true},
        {OBJTYPE_VIEW, {u"Account View"}, true},
        {OBJTYPE_THREADBAR, {u"KarvThreadbar"}, true},
        {OBJTYPE_EXTOBJECT, {u"pane"}, true},
        {OBJTYPE_APPLET, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        bool known = false;
        EXPECT_EQ(ChildNames(c.type, &known), c.names);
        EXPECT_EQ(known, c.known);
    }

    platform::ComPtr<IKXAutomation> child;
    EXPECT_EQ(app->GetChild(OBJTYPE_MENU, u"Reports", child.Receive()), S_OK);
    EXPECT_EQ(child.Get(), static_cast<IKXAutomation*>(reports.Get()));
    // The threadbar is found with an empty name, although its listed name is KarvThreadbar.
    EXPECT_EQ(app->GetChild(OBJTYPE_THREADBAR, u"", child.Receive()), S_OK);
    EXPECT_EQ(child.Get(), static_cast<IKXAutomation*>(threadbar.Get()));
    EXPECT_EQ(app->GetChild(OBJTYPE_EXTOBJECT, u"pane", child.Receive()), S_OK);
    EXPECT_EQ(child.Get(), static_cast<IKXAutomation*>(pane.Get()));
    // Three failures are told apart here: an unknown name of a supported type is S_OK with a null
    // child, an unsupported type has its own error code, and a null out parameter is E_POINTER. A
    // caller must therefore check the child as well as the result.
    EXPECT_EQ(app->GetChild(OBJTYPE_TOOLBAR, u"None", child.Receive()), S_OK);
    EXPECT_FALSE(child);
    EXPECT_EQ(app->GetChild(OBJTYPE_APPLET, u"Account List", child.Receive()), OLE_E_PROMPTSAVECANCELLED);
    EXPECT_EQ(app->GetChild(OBJTYPE_MENU, u"KarvMenu", nullptr), E_POINTER);
}

TEST_F(RegistryTest, WithoutTheApplicationMenuOnlyTheReportsMenuIsNamed) {
    app->SetMenu(FakeMenu::Create(u"Reports").Get());
    // With KarvMenu not registered, the list must not name it. Likewise the threadbar and the
    // view, neither of which exists here, give empty lists instead of fixed names.
    EXPECT_EQ(ChildNames(OBJTYPE_MENU), std::vector<std::u16string>{u"Reports"});
    EXPECT_TRUE(ChildNames(OBJTYPE_THREADBAR).empty());
    EXPECT_TRUE(ChildNames(OBJTYPE_VIEW).empty());
}

TEST_F(RegistryTest, AcceleratorRequestsNeedKeyAndThreeFlags) {
    struct Accelerator {
        int32_t key;
        VARIANT_BOOL shift, control, alt;
    };
    std::vector<Accelerator> seen;
    commandManager->onAccelerator = [&](int32_t key, VARIANT_BOOL shift, VARIANT_BOOL control,
                                        VARIANT_BOOL alt) {
        seen.push_back({key, shift, control, alt});
    };

    // The elements are key, shift, control and alt, in this order. Only control is true, so a swap
    // of the flags would show in the checks below.
    const VARIANT ctrl13 = Arguments(
        {VARIANT(int32_t{13}), VARIANT(VARIANT_FALSE), VARIANT(VARIANT_TRUE), VARIANT(VARIANT_FALSE)});
    EXPECT_EQ(app->HandleAccelRequest(REQID_PROCESSACCELERATOR, ctrl13), S_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, 13);
    EXPECT_EQ(seen[0].shift, VARIANT_FALSE);
    EXPECT_EQ(seen[0].control, VARIANT_TRUE);
    EXPECT_EQ(seen[0].alt, VARIANT_FALSE);

    // Each argument breaks one rule of the good request. The number 0 as a flag is refused
    // although it could be converted to false, and so is the text "13" as a key: the element types
    // must match exactly, with no conversion.
    const std::pair<const char*, VARIANT> refused[] = {
        {"three elements", Arguments({VARIANT(int32_t{13}), VARIANT(VARIANT_FALSE), VARIANT(VARIANT_TRUE)})},
        {"a text as key", Arguments({VARIANT(BSTR(u"13")), VARIANT(VARIANT_FALSE), VARIANT(VARIANT_TRUE),
                                     VARIANT(VARIANT_FALSE)})},
        {"a number as flag", Arguments({VARIANT(int32_t{13}), VARIANT(int32_t{0}), VARIANT(VARIANT_TRUE),
                                        VARIANT(VARIANT_FALSE)})},
        {"no array", VARIANT(int32_t{13})},
    };
    for (const auto& [name, argument] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app->HandleAccelRequest(REQID_PROCESSACCELERATOR, argument), DISP_E_TYPEMISMATCH);
    }
    // The argument is the good one here, so the refusal is for the request id, and it has a
    // different code from a bad argument.
    EXPECT_EQ(app->HandleAccelRequest(REQID_SETFOCUS, ctrl13), OLE_E_STATIC);
    // Still the one call from the good request: a refused request must not reach the command
    // manager.
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(RegistryTest, CachedListsAndTextsAnswerByName) {
    auto list = std::make_unique<CKXAtlStringArray>();
    list->Add(u"Open");
    // The application takes over the list, and the local pointer is empty afterwards. The test
    // therefore looks the list up by name each time.
    app->AddStaticPickList(u"Status", std::move(list));
    ASSERT_NE(app->GetStaticPickList(u"Status"), nullptr);
    EXPECT_EQ((*app->GetStaticPickList(u"Status"))[0], u"Open");
    app->ClearStaticPickCache();
    EXPECT_EQ(app->GetStaticPickList(u"Status"), nullptr);

    // A miss leaves the caller's text as it was, so a caller must set its default beforehand. The
    // two lookups below return their text instead, and a miss there is an empty string, even for
    // the index -1.
    std::u16string text = u"unchanged";
    app->GetRowCounterTemplate(u"none", text);
    EXPECT_EQ(text, u"unchanged");
    EXPECT_EQ(app->GetTreeNodeCaption(u"none"), u"");
    EXPECT_EQ(app->GetStringFromCache(-1), u"");
}

TEST_F(RegistryTest, TheBusinessObjectIsFoundByItsExactName) {
    EXPECT_EQ(app->GetBusObjByName(u""), nullptr);  // no main view yet
    Start();
    ShowMainView();
    IAxBusObj* busObj = View().GetBusObj();
    ASSERT_NE(busObj, nullptr);
    factory.busObj->SetName(u"Account");

    // The empty name stands for the main view's business object whatever it is called; any other
    // name must match exactly, including case.
    EXPECT_EQ(app->GetBusObjByName(u""), busObj);
    EXPECT_EQ(app->GetBusObjByName(u"Account"), busObj);
    EXPECT_EQ(app->GetBusObjByName(u"account"), nullptr);
}

}  // namespace
}  // namespace apptest
