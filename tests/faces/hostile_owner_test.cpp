// The hostile-owner table: every kind of control the page hosts, made by its class id in the real headless
// browser's page, reports each of its events to an owner that, inside the event, lets go of it, takes it
// out of its page, navigates the page away or gives it new object info. The control answers the event and
// touches nothing that went meanwhile, nor shows a popup once it left; the sanitizers watch every row. The
// toggle, the predefined queries, a form's field and a tree applet's tree have the real application as
// owner: there the web engine's answer to the request they send replaces the view, navigates or brings
// new queries.
#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client_fixture.h"
#include "commands/TaskPane.h"
#include "commands/axnavctrl.h"
#include "commands/cmdmgr.h"
#include "fieldctrl/axrtc.h"
#include "fieldctrl/curcypop.h"
#include "fieldctrl/genctrl.h"
#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "lists/karveldataobject.h"
#include "lists/listctrl.h"
#include "lists/treectrl.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/com/guid.h"
#include "platform/com/safearray.h"
#include "platform/com/script_object.h"
#include "platform/kernel/thread.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/treeview.h"
#include "platform/ui/window.h"
#include "support/control_site.h"
#include "support/interface_stubs.h"

namespace facestest {
namespace {

using platform::ComPtr;
using webengine::Reply;
using webengine::Request;

enum class Kind {
    Field,
    Select,
    RichText,
    DatePopup,
    CurrencyPopup,
    List,
    Tree,
    NavCtrl,
    TaskPane,
    Toggle,
    PDQ,
    FormField,
    TreeApplet
};
// What the owner does inside the event: lets go of the control as an owner that goes does (its callback
// cleared, its resources freed, its reference dropped); the same and the control's element re-rendered
// away; the same and the page navigated; or it keeps the control and gives it new content (rows bound
// again, other tabs, another tree, other tasks); or, where the owner is the application, the engine's
// answer has the page make an object of the command manager's class, which takes the thread over until it
// goes after the request; or it binds less than the control showed: fewer rows (items, tasks, values),
// fewer columns, or none at all.
enum class Hostile { Release, TakeOut, Navigate, NewInfo, Manager, FewerRows, FewerColumns, NoRows };

bool Shrinks(Hostile hostile) { return hostile >= Hostile::FewerRows; }

struct Row {
    Kind kind;
    EVENTTYPE event;
    Hostile hostile;
    // The owner's answer to the event.
    VARIANT_BOOL answer = VARIANT_TRUE;
    // The event of a part of the control that brings the row's event, where it is not the control's first
    // answer to the input: the list's cell editor's blur or Tab closes the edited cell, its double click
    // is the row's; the press that begins a column's move (on its heading) or its resize (on its edge) is
    // the list's click; the currency
    // popup's change of code, which the owner's answer to a pick brings, posts the change; the entry chosen
    // in the navigation control's list of the tabs that do not fit is clicked.
    EVENTTYPE via = EVENT_NULL;
    // The user's keys in place of the mouse: the arrows in the tree, Enter on the navigation control and in
    // the task pane.
    bool keys = false;
};

constexpr std::u16string_view kFrame = u"_zorclient._zorcontent._zorview._svf0";
// The rich-text bar's button that inserts a picture.
constexpr int kPictureCommand = 32773;

std::string KindName(Kind kind) {
    switch (kind) {
        case Kind::Field:
            return "Field";
        case Kind::Select:
            return "Select";
        case Kind::RichText:
            return "RichText";
        case Kind::DatePopup:
            return "DatePopup";
        case Kind::CurrencyPopup:
            return "CurrencyPopup";
        case Kind::List:
            return "List";
        case Kind::Tree:
            return "Tree";
        case Kind::NavCtrl:
            return "NavCtrl";
        case Kind::TaskPane:
            return "TaskPane";
        case Kind::Toggle:
            return "Toggle";
        case Kind::PDQ:
            return "PDQ";
        case Kind::FormField:
            return "FormField";
        case Kind::TreeApplet:
            return "TreeApplet";
    }
    return "?";
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    const Row& row = info.param;
    static constexpr const char* kHostile[] = {"Release", "TakeOut",   "Navigate",     "NewInfo",
                                               "Manager", "FewerRows", "FewerColumns", "NoRows"};
    std::string event = platform::ToUtf8(EventTypeNames[static_cast<size_t>(row.event)]);
    std::string name = KindName(row.kind) + "_";
    for (char c : event)
        if (c != '_') name += c;
    name += std::string("_") + kHostile[static_cast<int>(row.hostile)];
    if (row.answer != VARIANT_TRUE) name += "_Refused";
    if (row.via != EVENT_NULL) {
        name += "_Via";
        for (char c : platform::ToUtf8(EventTypeNames[static_cast<size_t>(row.via)]))
            if (c != '_') name += c;
    }
    if (row.keys) name += "_Keys";
    return name;
}

// The page's classid attribute of a class: "clsid:" and the id without braces.
std::u16string ClassIdAttribute(const CLSID& clsid) {
    std::u16string text = platform::FormatGuid(clsid);
    if (!text.empty() && text.front() == u'{') text = text.substr(1, text.size() - 2);
    return u"clsid:" + text;
}

ComPtr<IKXPropertySet> ToCom(CKXAxPropertySet set) {
    ComPtr<IKXPropertySet> com;
    EXPECT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(set, com.Receive()), S_OK);
    return com;
}

CKXAxPropertySet Tabs(std::u16string_view type, std::initializer_list<std::u16string_view> names,
                      int selected) {
    CKXAxPropertySet set = Set(type, {{u"SX", platform::ToU16(static_cast<int64_t>(selected))}});
    for (std::u16string_view name : names)
        set.AddChild(Set(u"II", {{u"SN", std::u16string(name)},
                                 {u"VN", std::u16string(name) + u" View"},
                                 {u"CP", std::u16string(name)}}));
    return set;
}

// The owner of the control: it answers every event, and on the row's event does the hostile thing once.
class HostileOwner final : public platform::ComObject<HostileOwner, IKXControlUI> {
public:
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT&, int16_t, VARIANT_BOOL* proceed) override {
        if (!proceed) return E_POINTER;
        *proceed = VARIANT_TRUE;
        seen.push_back(event);
        if (handler) handler(event);
        if (event == trigger && hostile) {
            const std::function<void()> act = std::exchange(hostile, nullptr);
            ++struck;
            act();
            *proceed = answer;
        }
        return S_OK;
    }
    HRESULT StringToFormatted(const VARIANT&, VARIANT*) override { return S_FALSE; }

    EVENTTYPE trigger = EVENT_NULL;
    VARIANT_BOOL answer = VARIANT_TRUE;
    std::function<void()> hostile;
    // What the owner does with every event besides, as the applet that owns the control does (hands over
    // the data of a drag).
    std::function<void(EVENTTYPE)> handler;
    std::vector<EVENTTYPE> seen;
    int struck = 0;
    // The owner's own reference, as an applet keeps its control, and how it lets go of it.
    ComPtr<IUnknown> control;
    std::function<void()> letGo;
};

// The task pane's owner is the application it registers with: the task service's requests are its events.
class HostileService final : public platform::ComObject<HostileService, IKXService> {
public:
    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT HasErrorMsg(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ProcessError() override { return E_NOTIMPL; }
    HRESULT CanInvokeMethod(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet*, IKXPropertySet** output) override {
        if (output) *output = nullptr;
        if ((method.Text() == u"StartTask" || method.Text() == u"FastNavigate") && onInvoke)
            std::exchange(onInvoke, nullptr)();
        return S_OK;
    }
    std::function<void()> onInvoke;
};

// The automation parent a test tool gives the list.
class ToolParent final : public platform::ComObject<ToolParent, testsupport::AutomationStub> {};

// The application the task pane registers with (and a test tool's recorder): it gives the hostile service.
class FakeApplication final : public platform::ComObject<FakeApplication, testsupport::AppStub> {
public:
    HRESULT GetService(const BSTR&, IKXService** service) override { return this->service.CopyTo(service); }
    HRESULT NewPropertySet(IKXPropertySet** set) override { return CKXCoPropertySet::NewCOMPropertySet(set); }
    HRESULT RegisterExtObject(const BSTR&, IKXExtObject* object) override {
        registered = object;
        return S_OK;
    }
    HRESULT UnregisterExtObject(const BSTR&) override {
        registered.Reset();
        return S_OK;
    }
    HRESULT IsRecording(VARIANT_BOOL* recording) override {
        *recording = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetCommandMgr(IKXCommandManager**) override { return E_FAIL; }
    HRESULT NotifyTimer(int16_t) override { return S_OK; }
    HRESULT FireRecorderEvent2(AUTO_REQID, IKXAutomation*, AUTO_OBJECTTYPE, const VARIANT&) override {
        return S_OK;
    }

    ComPtr<IKXService> service;
    ComPtr<IKXExtObject> registered;
};

class HostileOwnerTest : public ClientTest, public ::testing::WithParamInterface<Row> {
protected:
    HostileOwnerTest() {
        (void)platform::CreateComObject(&owner);
        page.Serve(u"away.html", u"<html><body><p>Another page</p></body></html>");
        elsewhere =
            platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 700, 560, 60, 20, tabWindow);
    }
    ~HostileOwnerTest() override {
        owner->hostile = nullptr;
        owner->handler = nullptr;
        backend.SetDragInputScript(nullptr);
        if (owner->letGo) std::exchange(owner->letGo, nullptr)();
        owner->control.Reset();
        if (paneApp) {
            paneApp->registered.Reset();
            SetAxApp(previousApp.Get());
        }
    }

    // Shows a page whose OBJECT element "ctl" the browser fills with a new object of the class, and answers
    // the object.
    ComPtr<IDispatch> ShowInPage(const CLSID& clsid, int width, int height) {
        page.Serve(u"hostile.html", u"<html><body><div id=\"region\"><object id=\"ctl\" classid=\"" +
                                        ClassIdAttribute(clsid) + u"\" style=\"width: " +
                                        platform::ToU16(static_cast<int64_t>(width)) + u"px; height: " +
                                        platform::ToU16(static_cast<int64_t>(height)) +
                                        u"px\"></object></div></body></html>");
        page.Frame(kFrame).Navigate(std::u16string(testsupport::PageFixture::kBaseUrl) + u"hostile.html",
                                    false);
        driver.PumpUntilIdle();
        platform::Element* element = page.Document(kFrame).GetElementById(u"ctl");
        EXPECT_TRUE(element && element->HostedObject());
        ComPtr<IDispatch> object(element ? element->HostedObject() : nullptr);
        // Placed where its element lies, as the page's layout places it.
        ComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(object.As(&inPlace))) {
            const RECT place{10, 10, 10 + width, 10 + height};
            (void)inPlace->SetObjectRects(place, place);
        }
        driver.PumpUntilIdle();
        return object;
    }

    // The owner's hostile act for the row; `newInfo` gives the control new content.
    std::function<void()> Act(Hostile hostile, std::function<void()> newInfo) {
        return [this, hostile, newInfo = std::move(newInfo)] {
            if (hostile == Hostile::NewInfo) {
                if (newInfo) newInfo();
                return;
            }
            if (Shrinks(hostile)) {
                ASSERT_TRUE(shrink) << "the kind binds less";
                shrink(hostile);
                return;
            }
            if (owner->letGo) std::exchange(owner->letGo, nullptr)();
            owner->control.Reset();
            if (paneApp) paneApp->registered.Reset();
            if (hostile == Hostile::TakeOut) {
                if (platform::Element* region = page.Document(kFrame).GetElementById(u"region"))
                    region->SetInnerHtml(u"<p>Rendered again without the control</p>");
            } else if (hostile == Hostile::Navigate) {
                page.Frame(kFrame).Navigate(std::u16string(testsupport::PageFixture::kBaseUrl) + u"away.html",
                                            false);
            }
        };
    }

    void Arm(const Row& row, std::function<void()> newInfo = nullptr) {
        owner->trigger = row.event;
        owner->answer = row.answer;
        owner->hostile = Act(row.hostile, std::move(newInfo));
    }

    void Accelerator(HWND hwnd, UINT key) {
        platform::SendMessage(hwnd, platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR"), key,
                              WM_KEYDOWN);
    }

    // ----- The kinds: each shows its control owned by the hostile owner and answers the user's input that
    // fires the row's event. -----

    std::function<void()> Show(const Row& row) {
        // In the order of Kind.
        using Shower = std::function<void()> (HostileOwnerTest::*)(const Row&);
        static constexpr Shower kShow[] = {&HostileOwnerTest::ShowText,      &HostileOwnerTest::ShowSelect,
                                           &HostileOwnerTest::ShowRichText,  &HostileOwnerTest::ShowDatePopup,
                                           &HostileOwnerTest::ShowCurrency,  &HostileOwnerTest::ShowList,
                                           &HostileOwnerTest::ShowTree,      &HostileOwnerTest::ShowNavCtrl,
                                           &HostileOwnerTest::ShowTaskPane,  &HostileOwnerTest::ShowToggle,
                                           &HostileOwnerTest::ShowPDQ,       &HostileOwnerTest::ShowFormField,
                                           &HostileOwnerTest::ShowTreeApplet};
        return (this->*kShow[static_cast<size_t>(row.kind)])(row);
    }

    std::function<void()> ShowText(const Row& row) { return ShowField(row, u"text"); }
    std::function<void()> ShowSelect(const Row& row) { return ShowField(row, u"select"); }

    std::function<void()> ShowField(const Row& row, std::u16string_view type) {
        ComPtr<IKXJGenCtrl> field;
        EXPECT_EQ(ShowInPage(CLSID_KXJGenCtrl, 180, 24).As(&field), S_OK);
        if (!field) return [] {};
        auto& native = static_cast<CKXJGenCtrl&>(*field.Get());
        EXPECT_EQ(field->put_ControlType(BSTR(type)), S_OK);
        if (type == u"select") {
            EXPECT_EQ(
                field->SetComboValues(BSTR(Encoded({u"Alpha", u"Beta"})), BSTR(Encoded({u"Alpha", u"Beta"}))),
                S_OK);
            // The owner gives the box other values: more of them, one, or none.
            auto bind = [raw = field.Get()](std::u16string values) {
                (void)raw->SetComboValues(BSTR(values), BSTR(values));
            };
            newInfo = [bind] { bind(Encoded({u"One", u"Two", u"Three"})); };
            shrink = [bind](Hostile hostile) {
                bind(hostile == Hostile::NoRows ? std::u16string() : Encoded({u"One"}));
            };
        }
        EXPECT_EQ(field->SetCallbackInterface(owner.Get(), 3), S_OK);
        owner->control = field;
        IKXJGenCtrl* raw = field.Get();
        owner->letGo = [raw] { (void)raw->ClearCallbackInterface(); };
        driver.PumpUntilIdle();
        control = native.GetControlWindow();
        const HWND child = native.GetChildWindow();
        const HWND away = elsewhere;
        switch (row.event) {
            case EVENT_ONFOCUS:
                platform::SetFocus(away);
                return [child] { platform::SetFocus(child); };
            case EVENT_ONBLUR:
                platform::SetFocus(child);
                return [away] { platform::SetFocus(away); };
            case EVENT_ONENTERKEY:
            case EVENT_ONTAB:
                // The command manager's hook offers the key up from the focused window.
                platform::SetFocus(child);
                return [this, window = control,
                        key = row.event == EVENT_ONTAB ? UINT{VK_TAB} : UINT{VK_RETURN}] {
                    Accelerator(window, key);
                };
            case EVENT_ONCONTEXTMENU:
                return [window = control] {
                    platform::SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                                          MAKELPARAM(20, 10));
                };
            case EVENT_ONPICK:
                // Down in a select box asks its owner before the box drops its list.
                platform::SetFocus(child);
                return [this, child] { Accelerator(child, VK_DOWN); };
            case EVENT_ONDBLCLKROW: {
                // On the field's frame, beside its text (whose window takes no double clicks).
                RECT client{};
                platform::GetClientRect(control, &client);
                return [this, window = control, point = POINT{client.right / 2, 0}] {
                    driver.DoubleClick(window, point);
                };
            }
            case EVENT_ONLBSELECT: {
                EXPECT_EQ(field->ShowPopup(), S_OK);
                const HWND list = native.GetDropListWindow();
                EXPECT_TRUE(list);
                const auto height = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
                return [this, list, height] { driver.Click(list, POINT{5, height + height / 2}); };
            }
            default:
                ADD_FAILURE() << "no input for this event";
                return [] {};
        }
    }

    std::function<void()> ShowRichText(const Row& row) {
        ComPtr<IKXJGenCtrl> field;
        EXPECT_EQ(ShowInPage(CLSID_KXJGenCtrl, 480, 160).As(&field), S_OK);
        if (!field) return [] {};
        auto& native = static_cast<CKXJGenCtrl&>(*field.Get());
        EXPECT_EQ(field->put_value(BSTR(u"some <b>rich</b> text")), S_OK);
        if (row.event == EVENT_ONEMBED_OBJECT) {
            EXPECT_EQ(field->SetAttribute(JGC_ATTR_RTC_EMBED_IMAGE_ENABLED, VARIANT(VARIANT_TRUE)), S_OK);
        }
        EXPECT_EQ(field->put_ControlType(BSTR(u"rtcembedded")), S_OK);
        driver.PumpUntilIdle();
        EXPECT_NE(native.GetRTCDocument(), nullptr);
        // The document's window, as the user reaches it: focused from the field.
        EXPECT_EQ(field->SetFocus(VARIANT_TRUE), S_OK);
        driver.PumpUntilIdle();
        const HWND server = platform::GetFocus();
        EXPECT_EQ(platform::GetClassName(server), u"Internet Explorer_Server");
        EXPECT_EQ(field->SetCallbackInterface(owner.Get(), 3), S_OK);
        owner->control = field;
        IKXJGenCtrl* raw = field.Get();
        owner->letGo = [raw] { (void)raw->ClearCallbackInterface(); };
        control = native.GetControlWindow();
        const HWND away = elsewhere;
        if (row.event == EVENT_ONFOCUS) {
            platform::SetFocus(away);
            return [server] { platform::SetFocus(server); };
        }
        if (row.event == EVENT_ONEMBED_OBJECT) {
            // The picture button of the bar the focused field shows.
            const CKXAxRTCToolbar* bar = native.GetRTCToolbar(CKXJGenCtrl::RTC_MAIN);
            EXPECT_TRUE(bar && platform::IsWindowVisible(bar->Window()));
            if (!bar) return [] {};
            POINT point{-1, -1};
            for (size_t i = 0; i < bar->Items().size(); ++i) {
                if (bar->Items()[i].command != kPictureCommand || bar->Items()[i].style == BTNS_SEP) continue;
                const RECT rect = bar->ItemRect(i);
                point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
            }
            EXPECT_GE(point.x, 0) << "the bar shows the picture button";
            return [this, window = bar->Window(), point] { driver.Click(window, point); };
        }
        return [away] { platform::SetFocus(away); };
    }

    std::function<void()> ShowDatePopup(const Row& row) {
        ComPtr<IKXJGenCtrl> field;
        EXPECT_EQ(ShowInPage(CLSID_KXJGenCtrl, 180, 24).As(&field), S_OK);
        if (!field) return [] {};
        auto& native = static_cast<CKXJGenCtrl&>(*field.Get());
        EXPECT_EQ(field->put_ControlType(BSTR(u"date")), S_OK);
        EXPECT_EQ(field->SetCallbackInterface(owner.Get(), 3), S_OK);
        owner->control = field;
        IKXJGenCtrl* raw = field.Get();
        owner->letGo = [raw] { (void)raw->ClearCallbackInterface(); };
        driver.PumpUntilIdle();
        control = native.GetControlWindow();
        platform::SetFocus(native.GetChildWindow());
        // Down in the date asks the owner before the popup opens.
        if (row.event == EVENT_ONPICK)
            return [this, child = native.GetChildWindow()] { Accelerator(child, VK_DOWN); };
        EXPECT_EQ(field->ShowPopup(), S_OK);
        const HWND popup = platform::GetDlgItem(native.GetPopupHostWindow(), kPopupControlId);
        EXPECT_TRUE(popup);
        // The user chooses the day shown.
        return [this, popup] { Accelerator(popup, VK_RETURN); };
    }

    // The owner opens a currency field's popup, through the reference it keeps (which it drops in the
    // event): the field tells its owner it edits. Down in the popup's currency code asks the field's owner
    // for the currencies (the popup's request).
    std::function<void()> ShowCurrency(const Row& row) {
        ComPtr<IKXJGenCtrl> field;
        EXPECT_EQ(ShowInPage(CLSID_KXJGenCtrl, 180, 24).As(&field), S_OK);
        if (!field) return [] {};
        auto& native = static_cast<CKXJGenCtrl&>(*field.Get());
        EXPECT_EQ(field->put_ControlType(BSTR(u"currency")), S_OK);
        EXPECT_EQ(field->SetCallbackInterface(owner.Get(), 3), S_OK);
        owner->control = field;
        IKXJGenCtrl* raw = field.Get();
        owner->letGo = [raw] { (void)raw->ClearCallbackInterface(); };
        driver.PumpUntilIdle();
        control = native.GetControlWindow();
        platform::SetFocus(native.GetChildWindow());
        if (row.via == EVENT_CUR_CURCYCODE) {
            // The popup is open; the owner's answer to its pick gives another currency, which the popup
            // posts through the owner at once. The owner holds the field for the call, as the applet does.
            EXPECT_EQ(field->ShowPopup(), S_OK);
            driver.PumpUntilIdle();
            return [raw] {
                const ComPtr<IKXJGenCtrl> held(raw);
                (void)held->UpdateCurrencyInfo(1, BSTR(Encoded({u"", u"", u"", u"", u"", u"EUR", u"E"})));
            };
        }
        if (row.event == EVENT_ONCALLZOR) return PickCurrencyCode(native);
        return [raw] { (void)raw->ShowPopup(); };
    }

    // The field's currency popup opened, told the method of its currency pick as an engine that offers one
    // tells it, the user presses Down in its currency code.
    std::function<void()> PickCurrencyCode(CKXJGenCtrl& field) {
        EXPECT_EQ(field.ShowPopup(), S_OK);
        driver.PumpUntilIdle();
        EXPECT_EQ(field.UpdateCurrencyInfo(0, BSTR(Encoded({u"", u"", u"", u"", u"", u"", u"", u"", u"", u"",
                                                            u"1|USD|true||Code|PickCurrency|", u"$"}))),
                  S_OK);
        const HWND popup = platform::GetDlgItem(field.GetPopupHostWindow(), kPopupControlId);
        const HWND code = platform::GetDlgItem(popup, static_cast<int>(CKXCurcyPopup::kCurrencyCodeId));
        const HWND edit = code ? platform::GetWindow(code, GW_CHILD) : nullptr;
        EXPECT_TRUE(edit) << "the popup shows its currency code";
        if (!edit) return [] {};
        platform::SetFocus(edit);
        driver.PumpUntilIdle();
        return [this, edit] { Accelerator(edit, VK_DOWN); };
    }

    std::function<void()> ShowList(const Row& row) {
        ComPtr<IKXBriskList> list;
        EXPECT_EQ(ShowInPage(CLSID_KXBriskList, 300, 150).As(&list), S_OK);
        if (!list) return [] {};
        auto& native = static_cast<CKXBriskList&>(*list.Get());
        EXPECT_EQ(list->SetCallbackInterface(owner.Get()), S_OK);
        owner->control = list;
        IKXBriskList* raw = list.Get();
        owner->letGo = [raw] {
            (void)raw->ClearCallbackInterface();
            (void)raw->FreeResources();
        };
        // Three columns wider than the list, so that it scrolls sideways; five rows of a longer set.
        auto fill = [raw](int32_t rows, std::u16string_view value) {
            (void)raw->SetAttribute(JLC_ATTR_ROWS, VARIANT(rows));
            for (int32_t r = 1; r <= rows; ++r) {
                (void)raw->SetRowEditable(r, 1);
                for (int32_t c = 1; c <= 3; ++c)
                    (void)raw->SetCellValue(r, c, BSTR(value), c == 3 ? 1 : 0, VARIANT(), BSTR(u""));
            }
        };
        // The first column's kind is the one whose editor the row needs: a date to pick, a combo box that
        // drops its values, a currency with its popup.
        const std::u16string_view firstType = row.event == EVENT_ONCTRLPICK   ? u"date"
                                              : row.event == EVENT_ONLBSELECT ? u"combo"
                                              : row.event == EVENT_ONEDITFIELD || row.event == EVENT_ONCALLZOR
                                                  ? u"currency"
                                                  : u"text";
        if (row.event == EVENT_ONCLICKHIER) {
            EXPECT_EQ(list->SetAttribute(JLC_ATTR_HIERARCHY, VARIANT(VARIANT_TRUE)), S_OK);
        }
        for (std::u16string_view name : {u"Col1", u"Col2", u"Col3"}) {
            int32_t col = 0;
            EXPECT_EQ(list->AddColumn(BSTR(name), BSTR(name == u"Col1" ? firstType : u"text"), 0,
                                      BSTR(u"left"), 1, BSTR(u""), 1, 160, BSTR(name), 0, &col),
                      S_OK);
        }
        // The list activates in its site's window at its first request, as the applet makes it.
        EXPECT_EQ(list->Notify(EVENT_ONCALLZOR), S_OK);
        EXPECT_EQ(list->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{5})), S_OK);
        fill(5, u"v");
        EXPECT_EQ(list->put_ActiveRow(1), S_OK);
        EXPECT_EQ(list->UpdateVScrollbar(1, 50, 1), S_OK);
        driver.PumpUntilIdle();
        control = native.GetControlWindow();
        const HWND window = control;
        auto cell = [&native](int32_t row, int32_t col) {
            const KXListColumn& column = native.Columns().at(static_cast<size_t>(col));
            const KXListRow& r = native.Rows().at(static_cast<size_t>(row));
            return POINT{column.x + 4, r.y + r.height / 2};
        };
        // The owner binds its rows again: more of them, in new storage.
        newInfo = [fill] { fill(12, u"w"); };
        // The list shows the rows the owner bound, whatever the input went on to do.
        verify = [&native] {
            ASSERT_EQ(native.Rows().size(), 12u);
            ASSERT_EQ(native.Rows()[11].cells.size(), 3u);
            EXPECT_EQ(native.Rows()[11].cells[1].value, u"w");
            EXPECT_LT(native.GetActiveRowIndex(), 12);
        };
        // Or it binds less than the input aimed at: two rows, one column, no rows.
        shrink = [raw, fill](Hostile hostile) {
            if (hostile == Hostile::FewerRows) {
                fill(2, u"s");
            } else if (hostile == Hostile::FewerColumns) {
                (void)raw->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{1}));
            } else {
                (void)raw->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
            }
        };
        verifyShrunk = [&native](Hostile hostile) {
            const size_t columns = hostile == Hostile::FewerColumns ? 1 : 3;
            ASSERT_EQ(native.Columns().size(), columns);
            if (hostile != Hostile::FewerColumns) {
                ASSERT_EQ(native.Rows().size(), hostile == Hostile::FewerRows ? 2u : 0u);
            }
            for (const KXListRow& r : native.Rows())
                EXPECT_EQ(r.cells.size(), columns);
            EXPECT_LT(native.GetActiveRowIndex(), static_cast<int32_t>(native.Rows().size()));
            EXPECT_LT(native.GetActiveColumnIndex(), static_cast<int32_t>(columns));
        };
        VARIANT_BOOL done = VARIANT_FALSE;
        // The first row's first cell edited, as a click opens it: its editor, which the applet reaches as
        // the list's active control.
        auto edit = [&]() -> CKXJGenCtrl* {
            EXPECT_EQ(list->SetActiveCell(1, 1, 1, &done), S_OK);
            driver.PumpUntilIdle();
            ComPtr<IDispatch> active;
            ComPtr<IKXJGenCtrl> editor;
            if (FAILED(list->GetActiveControl(active.Receive())) || !active || FAILED(active.As(&editor))) {
                ADD_FAILURE() << "no cell is edited";
                return nullptr;
            }
            return static_cast<CKXJGenCtrl*>(editor.Get());
        };
        const int headingY = native.GetGridTop() + native.GetHeaderHeight() / 2;
        if (row.event == EVENT_ONCLICK && (row.via == EVENT_ONCOLREPOS || row.via == EVENT_ONCOLRESIZE)) {
            // The press on the first heading, or on its right edge, whose click the owner hears, and a drag
            // to the right at once, before the list paints what the owner bound.
            const KXListColumn& first = native.Columns().at(0);
            const POINT from{row.via == EVENT_ONCOLRESIZE ? first.x + first.width : first.x + first.width / 2,
                             headingY};
            return [this, window, from] {
                driver.ButtonDown(window, from);
                driver.MoveMouse(window, {280, from.y});
                driver.PumpUntilIdle();
                driver.MoveMouse(window, {290, from.y});
                driver.ButtonUp(window, {290, from.y});
            };
        }
        if (row.via != EVENT_NULL) {
            // The edited cell closes as its editor loses the focus, or at Tab (as the command manager's
            // hook offers the key to the focused editor).
            CKXJGenCtrl* editor = edit();
            if (!editor) return [] {};
            if (row.via == EVENT_ONBLUR) return [away = elsewhere] { platform::SetFocus(away); };
            if (row.via == EVENT_ONDBLCLKROW) {
                // The click that opened the cell's editor starts a double click, as the applet tells the
                // editor; the second click lands on the editor's text.
                EXPECT_EQ(editor->SetUpDblClick(), S_OK);
                return [this, child = editor->GetChildWindow()] { driver.Click(child, POINT{4, 4}); };
            }
            if (row.via == EVENT_ONFOCUS) {
                // The focus went elsewhere; the applet asks for the edited cell again, as it does when it
                // focuses its control, and the editor takes the focus back.
                platform::SetFocus(elsewhere);
                driver.PumpUntilIdle();
                return [list] {
                    VARIANT_BOOL again = VARIANT_FALSE;
                    (void)list->SetActiveCell(1, 1, 1, &again);
                };
            }
            return [this, window = editor->GetControlWindow()] { Accelerator(window, VK_TAB); };
        }
        switch (row.event) {
            case EVENT_ONCTRLENTERKEY: {
                CKXJGenCtrl* editor = edit();
                if (!editor) return [] {};
                return [this, window = editor->GetControlWindow()] { Accelerator(window, VK_RETURN); };
            }
            case EVENT_ONCTRLPICK: {
                CKXJGenCtrl* editor = edit();
                if (!editor) return [] {};
                return [this, child = editor->GetChildWindow()] { Accelerator(child, VK_DOWN); };
            }
            case EVENT_ONLBSELECT: {
                // The applet gives the edited combo box its values; the user drops them and picks one.
                CKXJGenCtrl* editor = edit();
                if (!editor) return [] {};
                EXPECT_EQ(editor->SetComboValues(BSTR(Encoded({u"Alpha", u"Beta"})),
                                                 BSTR(Encoded({u"Alpha", u"Beta"}))),
                          S_OK);
                EXPECT_EQ(editor->ShowPopup(), S_OK);
                const HWND drop = editor->GetDropListWindow();
                EXPECT_TRUE(drop);
                const auto height = static_cast<int>(platform::SendMessage(drop, LB_GETITEMHEIGHT, 0, 0));
                return [this, drop, height] { driver.Click(drop, POINT{5, height + height / 2}); };
            }
            case EVENT_ONEDITFIELD: {
                // The applet opens the edited currency's popup (as it does when the editor asks to pick),
                // holding the editor for the call.
                CKXJGenCtrl* editor = edit();
                if (!editor) return [] {};
                return [editor] {
                    const ComPtr<CKXJGenCtrl> held(editor);
                    (void)held->ShowPopup();
                };
            }
            case EVENT_ONCALLZOR: {
                CKXJGenCtrl* editor = edit();
                if (!editor) return [] {};
                return PickCurrencyCode(*editor);
            }
            case EVENT_ONCLICKLINK: {
                // The first cell of the second row links to its record.
                EXPECT_EQ(list->SetCellValue(2, 1, BSTR(u"v"), 1, VARIANT(), BSTR(u"")), S_OK);
                driver.PumpUntilIdle();
                const KXListCell& link = native.Rows().at(1).cells.at(0);
                return [this, window, point = POINT{link.textX + 2, cell(1, 0).y}] {
                    driver.Click(window, point);
                };
            }
            case EVENT_ONCLICKHIER: {
                // The second row has children: its node before the text.
                EXPECT_EQ(list->SetHierarchyInfo(1, BSTR(u"2"), BSTR(u"0"), 1, 0, 42), S_OK);
                platform::InvalidateRect(window, nullptr, false);
                driver.PumpUntilIdle();
                return [this, window, point = POINT{native.Columns().at(0).x + 8, cell(1, 0).y}] {
                    driver.Click(window, point);
                };
            }
            case EVENT_ONCOLRESIZE:
            case EVENT_ONCOLREPOS: {
                // The first heading's edge dragged to the left, or the heading dragged over the right half
                // of the second's, by the list's right edge.
                const KXListColumn& first = native.Columns().at(0);
                const bool resize = row.event == EVENT_ONCOLRESIZE;
                const POINT from{resize ? first.x + first.width : first.x + first.width / 2, headingY};
                const POINT to{resize ? first.x + 60 : 280, headingY};
                return [this, window, from, to] {
                    driver.ButtonDown(window, from);
                    driver.PumpUntilIdle();
                    driver.MoveMouse(window, to);
                    driver.PumpUntilIdle();
                    driver.ButtonUp(window, to);
                };
            }
            case EVENT_ONLAYOUT:
                // The applet binds a set that shows more rows at a time: the list tells it its new height
                // as it paints.
                return [raw, fill] {
                    (void)raw->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
                    (void)raw->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{8}));
                    fill(8, u"x");
                };
            case EVENT_GETDATAOBJ:
            case EVENT_DROP: {
                // The user presses on a row and moves: the list asks its owner for the data of the drag.
                // The owner hands its record over, and the user drops it on another row of the list.
                const POINT start = cell(1, 0);
                if (row.event == EVENT_DROP) {
                    EXPECT_EQ(list->EnableDropTarget(1), S_OK);
                    EXPECT_EQ(list->DoSetDropTypes(BSTR(u"CF_KARVEL")), S_OK);
                    owner->handler = [raw](EVENTTYPE event) {
                        if (event != EVENT_GETDATAOBJ) return;
                        ComPtr<CKXKarvelDataObj> data;
                        (void)platform::CreateComObject(&data);
                        (void)data->SetKarvelFormat(u"Account List Applet::1-ABC");
                        (void)raw->SetDataObject(data->GetUnknown());
                    };
                    auto step = std::make_shared<int>(0);
                    backend.SetDragInputScript([this, window, step, target = cell(3, 0)] {
                        switch ((*step)++) {
                            case 0:
                                driver.MoveMouse(window, target);
                                return true;
                            case 1:
                                driver.ButtonUp(window, target);
                                return true;
                            default:
                                return false;
                        }
                    });
                }
                return [this, window, start] {
                    driver.ButtonDown(window, start);
                    driver.MoveMouse(window, {start.x + 6, start.y});
                };
            }
            case EVENT_ONVSCROLL:
                return [this, button = platform::GetDlgItem(window, kListPageDownId)] {
                    driver.Click(button, POINT{2, 2});
                };
            case EVENT_ONCLICK:
            case EVENT_ONROWSELECT:
            case EVENT_ONROWFOCUS:
                // A cell of the third row, in a column that an owner binding fewer columns takes away.
                return [this, window, point = cell(2, 1)] { driver.Click(window, point); };
            case EVENT_ONCTRLBLUR:
            case EVENT_ONCTRLFOCUS: {
                // A cell of the first row is being edited.
                EXPECT_EQ(list->SetActiveCell(1, 1, 1, &done), S_OK);
                driver.PumpUntilIdle();
                if (row.event == EVENT_ONCTRLFOCUS) {
                    platform::SetFocus(elsewhere);
                    return [this, window, point = cell(0, 1)] { driver.Click(window, point); };
                }
                // A test tool replays a drilldown on a link cell of another row, scrolled into view first:
                // the scroll closes the edited cell with its events.
                ComPtr<IDispatch> document(static_cast<IHTMLDocument2*>(&page.Document(kFrame)));
                ComPtr<ToolParent> parent;
                (void)platform::CreateComObject(&parent);
                ComPtr<FakeApplication> recorder;
                (void)platform::CreateComObject(&recorder);
                EXPECT_EQ(list->SetAutomationProperties(recorder.Get(), parent.Get(), BSTR(Encoded({u"ctl"})),
                                                        document.Get()),
                          S_OK);
                return [list] {
                    VARIANT result;
                    SAFEARRAY args(VT_VARIANT, 2);
                    args.PutElement({0}, VARIANT(u"Col3"));
                    args.PutElement({1}, VARIANT(int32_t{3}));
                    ComPtr<IKXAutomation> tool;
                    if (SUCCEEDED(list.As(&tool)))
                        (void)tool->HandleAutoRequest(REQID_DRILLDOWNCOL, VARIANT(std::move(args)), &result);
                };
            }
            case EVENT_ONCLICKSORT:
                return [this, window, point = POINT{40, 8}] {
                    driver.Click(window, point);
                    driver.Advance(platform::GetDoubleClickTime() + 10);
                    driver.PumpUntilIdle();
                };
            case EVENT_ONCONTEXTMENU: {
                POINT screen = cell(1, 0);
                platform::ClientToScreen(window, &screen);
                return [window, screen] {
                    platform::SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                                          MAKELPARAM(screen.x, screen.y));
                };
            }
            case EVENT_ONDBLCLKROW:
                return [this, window, point = cell(1, 0)] { driver.DoubleClick(window, point); };
            default:
                ADD_FAILURE() << "no input for this event";
                return [] {};
        }
    }

    std::function<void()> ShowTree(const Row& row) {
        ComPtr<IKXTreeCtrl> tree;
        EXPECT_EQ(ShowInPage(CLSID_KXTreeCtrl, 240, 160).As(&tree), S_OK);
        if (!tree) return [] {};
        auto& native = static_cast<CKXTreeCtrl&>(*tree.Get());
        auto stream = [](std::initializer_list<std::u16string_view> records) {
            std::u16string text;
            for (std::u16string_view record : records)
                text += platform::ToU16(static_cast<int64_t>(record.size())) + u" " + std::u16string(record);
            return text;
        };
        // Under the root a folder with children yet to come, two accounts and the items that page back and
        // on.
        EXPECT_EQ(tree->UpdateTree(
                      BSTR(stream({u"sr |Accounts", u"ad 1 0 |Acme", u"ad 2 0 |Globex", u"ad 2 1 |Initech",
                                   u"ad 5 0 |Earlier", u"ad 4 0 |More", u"ex 1", u"po 1.1", u"ad 0 0 |"}))),
                  S_OK);
        EXPECT_EQ(tree->SetCallbackInterface(owner.Get()), S_OK);
        owner->control = tree;
        IKXTreeCtrl* raw = tree.Get();
        owner->letGo = [raw] { (void)raw->ClearCallbackInterface(); };
        newInfo = [raw, stream] {
            (void)raw->UpdateTree(BSTR(stream({u"da", u"sr |Contacts", u"ad 1 0 |Ann", u"ex 1"})));
        };
        // Or it keeps the root with one child left, or no items at all.
        shrink = [raw, stream](Hostile hostile) {
            (void)raw->UpdateTree(BSTR(hostile == Hostile::NoRows
                                           ? stream({u"da"})
                                           : stream({u"dc 1", u"po 1", u"ad 1 0 |Ann", u"ex 1"})));
        };
        driver.PumpUntilIdle();
        control = native.GetControlWindow();
        const HWND window = native.GetTreeWindow();
        // The owner's tree shows as it came, open at its root: what the click went on to do touched none
        // of it.
        verify = [window] {
            const HTREEITEM shown = platform::TreeView_GetRoot(window);
            EXPECT_EQ(platform::TreeView_GetCount(window), 2u);
            EXPECT_TRUE(shown && platform::TreeView_GetItemState(window, shown, TVIS_EXPANDED));
        };
        verifyShrunk = [window](Hostile hostile) {
            EXPECT_EQ(platform::TreeView_GetCount(window), hostile == Hostile::NoRows ? 0u : 2u);
        };
        // The root's first child, collapsed, and the root, expanded.
        const HTREEITEM root = platform::TreeView_GetRoot(window);
        const HTREEITEM first = root ? platform::TreeView_GetChild(window, root) : nullptr;
        RECT label{};
        RECT rootLabel{};
        EXPECT_TRUE(first && platform::TreeView_GetItemRect(window, first, &label, true));
        EXPECT_TRUE(root && platform::TreeView_GetItemRect(window, root, &rootLabel, true));
        // The last of the root's children pages on, the one before it back.
        HTREEITEM last = first;
        while (const HTREEITEM next = last ? platform::TreeView_GetNextSibling(window, last) : nullptr)
            last = next;
        const HTREEITEM before = last ? platform::TreeView_GetPrevSibling(window, last) : nullptr;
        if (row.keys) {
            // The caret on the item the key moves from: Down from the first account to the next, Left on
            // the open root, Right on the collapsed folder, Down onto the paging item and Up back to the
            // one before it.
            HTREEITEM caret = first;
            UINT key = VK_DOWN;
            if (row.event == EVENT_COLLAPSEITEM) {
                caret = root;
                key = VK_LEFT;
            } else if (row.event == EVENT_EXPANDITEM) {
                key = VK_RIGHT;
            } else if (row.event == EVENT_NEXTITEM) {
                caret = before;
            } else if (row.event == EVENT_PREVIOUSITEM) {
                caret = last;
                key = VK_UP;
            }
            EXPECT_TRUE(caret && platform::TreeView_SelectItem(window, caret));
            platform::SetFocus(window);
            driver.PumpUntilIdle();
            return [this, key] { driver.PressKey(key); };
        }
        switch (row.event) {
            case EVENT_SELECTITEM:
                return [this, window, point = POINT{label.left + 2, (label.top + label.bottom) / 2}] {
                    driver.Click(window, point);
                };
            case EVENT_COLLAPSEITEM:
                return [this, window,
                        point = POINT{platform::kTreeIndent / 2, (rootLabel.top + rootLabel.bottom) / 2}] {
                    driver.Click(window, point);
                };
            case EVENT_EXPANDITEM:
                return [this, window,
                        point = POINT{platform::kTreeIndent + platform::kTreeIndent / 2,
                                      (label.top + label.bottom) / 2}] { driver.Click(window, point); };
            case EVENT_NEXTITEM:
            case EVENT_PREVIOUSITEM: {
                const HTREEITEM item = row.event == EVENT_PREVIOUSITEM ? before : last;
                RECT paging{};
                EXPECT_TRUE(item && platform::TreeView_GetItemRect(window, item, &paging, true));
                return [this, window, point = POINT{paging.left + 2, (paging.top + paging.bottom) / 2}] {
                    driver.Click(window, point);
                };
            }
            default:
                ADD_FAILURE() << "no input for this event";
                return [] {};
        }
    }

    std::function<void()> ShowNavCtrl(const Row& row) {
        ComPtr<IKXNavCtrl> nav;
        EXPECT_EQ(ShowInPage(CLSID_CKXCoUINavCtrl, 400, 40).As(&nav), S_OK);
        if (!nav) return [] {};
        auto& native = static_cast<CKXCoUINavCtrl&>(*nav.Get());
        EXPECT_EQ(nav->put_style(BSTR(u"Tab")), S_OK);
        EXPECT_EQ(nav->put_type(BSTR(u"Detail Category")), S_OK);
        EXPECT_EQ(nav->SetCallbackInterface(owner.Get()), S_OK);
        CKXAxPropertySet init = Set(u"i", {{u"hid", u"ctl"}});
        init.AddChild(Set(u"si"));
        EXPECT_EQ(nav->Initialize(ToCom(init).Get()), S_OK);
        EXPECT_EQ(nav->ProcessObjectInfo(ToCom(Tabs(u"DI", {u"Alpha", u"Beta", u"Gamma"}, 0)).Get()), S_OK);
        owner->control = nav;
        IKXNavCtrl* raw = nav.Get();
        owner->letGo = [raw] { (void)raw->ClearCallbackInterface(); };
        // The owner's handler brings the next view's categories, whose selection stands whatever the
        // answer: the tab selected before the click went with them.
        newInfo = [raw] { (void)raw->ProcessObjectInfo(ToCom(Tabs(u"DI", {u"One", u"Two"}, 1)).Get()); };
        verify = [kept = &native] {
            ASSERT_NE(kept->GetSelectedTab(), nullptr);
            EXPECT_EQ(kept->GetSelectedTab()->caption, u"Two");
        };
        driver.PumpUntilIdle();
        native.Layout();
        control = native.GetWindow();
        EXPECT_GE(native.GetDisplayedTabs().size(), 2u);
        const RECT second =
            native.GetDisplayedTabs().size() > 1 ? native.GetDisplayedTabs()[1]->rect : RECT{};
        const POINT point{(second.left + second.right) / 2, (second.top + second.bottom) / 2};
        if (row.via == EVENT_ONLBSELECT) {
            // More tabs than the row holds: the drop arrow after the last one shown offers the others, and
            // the second of them chosen in its list is clicked.
            EXPECT_EQ(nav->ProcessObjectInfo(
                          ToCom(Tabs(u"DI",
                                     {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Epsilon", u"Zeta", u"Eta",
                                      u"Theta", u"Iota", u"Kappa", u"Lambda", u"Omicron"},
                                     0))
                              .Get()),
                      S_OK);
            driver.PumpUntilIdle();
            native.Layout();
            const RECT arrow = native.GetDropArrowRect();
            EXPECT_GT(arrow.right, arrow.left) << "the row shows the drop arrow";
            driver.WhenModalWaits([this] {
                driver.PressKey(VK_DOWN);
                driver.PressKey(VK_DOWN);
                driver.PressKey(VK_RETURN);
            });
            return [this, window = control,
                    centre = POINT{(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2}] {
                driver.Click(window, centre);
            };
        }
        if (row.keys) {
            // Enter on the tab under the mouse presses and clicks it in one go.
            driver.MoveMouse(control, point);
            driver.PumpUntilIdle();
            return [this, window = control] { Accelerator(window, VK_RETURN); };
        }
        return [this, window = control, point] { driver.Click(window, point); };
    }

    // A task started from the list of tasks, or a step of the running task double-clicked to go back to it.
    std::function<void()> ShowTaskPane(const Row& row) {
        // The pane takes the application when its window is made.
        ComPtr<IKXApp> real;
        (void)GetAxApp(real.Receive());
        previousApp = real;
        (void)platform::CreateComObject(&paneApp);
        ComPtr<HostileService> service;
        (void)platform::CreateComObject(&service);
        paneApp->service = service;
        SetAxApp(paneApp.Get());
        ComPtr<IKXTaskPane> pane;
        EXPECT_EQ(ShowInPage(CLSID_KXCoTaskPane, 220, 240).As(&pane), S_OK);
        if (!pane) return [] {};
        auto& native = static_cast<KXCoTaskPane&>(*pane.Get());
        EXPECT_EQ(pane->OnLoad(BSTR(u"TaskPane1")), S_OK);
        auto tasks = [](std::u16string_view task) {
            CKXAxPropertySet info;
            info.AddChild(Set(u"ttx", {}, u""));
            CKXAxPropertySet group = Set(u"g", {{u"gsn", u"1"}, {u"gdn", u"Sales"}, {u"gn", u"SalesGroup"}});
            group.AddChild(Set(u"t", {{u"sn", u"1"},
                                      {u"tn", std::u16string(task)},
                                      {u"tdn", std::u16string(task)},
                                      {u"tit", u"Task"}}));
            info.GetChild(0)->AddChild(group);
            return info;
        };
        // The running task, in one chapter of its steps.
        const bool namedChapter = GetParam().keys;
        auto running = [namedChapter](std::initializer_list<std::u16string_view> steps) {
            CKXAxPropertySet chapter = Set(u"c", {{u"cs", u"0"}});
            // A named chapter shows as a node of its own, whose steps the keys make hot.
            if (namedChapter) chapter.SetProperty(u"cdn", u"Details");
            for (std::u16string_view number : steps)
                chapter.AddChild(Set(u"s", {{u"sn", std::u16string(number)},
                                            {u"sdn", u"Step " + std::u16string(number)},
                                            {u"stn", u"Step" + std::u16string(number)},
                                            {u"sii", u"SII-" + std::u16string(number)},
                                            {u"fn", u"ENABLED"}}));
            CKXAxPropertySet task = Set(
                u"tct", {{u"ace", u"0"}, {u"ase", u"1"}, {u"at", u"CreateLead"}, {u"tdn", u"Create Lead"}});
            task.AddChild(chapter);
            CKXAxPropertySet info;
            info.AddChild(task);
            return info;
        };
        const bool step = row.event == EVENT_ONDBLCLKROW;
        EXPECT_EQ(pane->ProcessObjectInfo(ToCom(step ? running({u"1", u"2"}) : tasks(u"CreateLead")).Get()),
                  S_OK);
        IKXTaskPane* raw = pane.Get();
        owner->control = pane;
        owner->letGo = [raw] { (void)raw->OnUnload(); };
        newInfo = [raw, tasks] { (void)raw->ProcessObjectInfo(ToCom(tasks(u"OpenCase")).Get()); };
        // Or the task keeps its first step only (the list of tasks its group without a task), or the pane
        // shows nothing.
        shrink = [raw, running, step](Hostile hostile) {
            CKXAxPropertySet info;
            if (hostile == Hostile::FewerRows && step) {
                info = running({u"1"});
            } else if (hostile == Hostile::FewerRows) {
                info.AddChild(Set(u"ttx", {}, u""));
                info.GetChild(0)->AddChild(
                    Set(u"g", {{u"gsn", u"1"}, {u"gdn", u"Sales"}, {u"gn", u"SalesGroup"}}));
            }
            (void)raw->ProcessObjectInfo(ToCom(info).Get());
        };
        service->onInvoke = [this] {
            ++owner->struck;
            owner->seen.push_back(owner->trigger);
            Act(GetParam().hostile, newInfo)();
        };
        driver.PumpUntilIdle();
        control = native.GetControlWindow();
        const HWND tree = native.GetTreeWindow();
        // The pane lists the tasks the service brought.
        verify = [&native, tree] {
            const HTREEITEM first = platform::TreeView_GetFirstVisible(tree);
            std::u16string names;
            for (HTREEITEM item = first; item; item = platform::TreeView_GetNextVisible(tree, item))
                if (const KXTaskItem* task = native.GetTaskItem(item); task && task->type == TASKITEM_TASK)
                    names += task->name + u";";
            EXPECT_EQ(names, u"OpenCase;");
        };
        // It shows what was left: the one step, or no step or task at all.
        verifyShrunk = [&native, tree, step](Hostile hostile) {
            size_t shown = 0;
            for (HTREEITEM item = platform::TreeView_GetFirstVisible(tree); item;
                 item = platform::TreeView_GetNextVisible(tree, item))
                if (const KXTaskItem* task = native.GetTaskItem(item);
                    task && task->type == (step ? TASKITEM_STEP : TASKITEM_TASK))
                    ++shown;
            EXPECT_EQ(shown, hostile == Hostile::FewerRows && step ? 1u : 0u);
        };
        POINT point{-1, -1};
        HTREEITEM shown = nullptr;
        for (HTREEITEM item = platform::TreeView_GetFirstVisible(tree); item;
             item = platform::TreeView_GetNextVisible(tree, item)) {
            const KXTaskItem* task = native.GetTaskItem(item);
            RECT rect{};
            if (task && task->type == (step ? TASKITEM_STEP : TASKITEM_TASK) &&
                platform::TreeView_GetItemRect(tree, item, &rect, true)) {
                point = {rect.left + 2, (rect.top + rect.bottom) / 2};
                shown = item;
            }
        }
        EXPECT_GE(point.x, 0) << "the task or step is shown";
        if (GetParam().keys) {
            // Enter on the task selected, or on the step a click made hot (a click on a task would start
            // it).
            platform::SetFocus(tree);
            if (step)
                driver.Click(tree, point);
            else
                (void)platform::TreeView_SelectItem(tree, shown);
            driver.PumpUntilIdle();
            if (!step) return [this] { driver.PressKey(VK_RETURN); };
            // The page offers the key to the pane before the tree has it, holding the pane for the offer.
            return [tree, raw] {
                ComPtr<IOleInPlaceActiveObject> active;
                if (FAILED(ComPtr<IKXTaskPane>(raw).As(&active))) return;
                MSG key{};
                key.hwnd = tree;
                key.message = WM_KEYDOWN;
                key.wParam = VK_RETURN;
                (void)active->TranslateAccelerator(&key);
            };
        }
        if (step) return [this, tree, point] { driver.DoubleClick(tree, point); };
        return [this, tree, point] { driver.Click(tree, point); };
    }

    // The real owners: the engine's answer to the request the toggle or the predefined queries send is
    // the hostile act, a view that replaces the toggle's (or new queries with it), or a new page.
    webengine::Reply HostileReply(Hostile hostile, std::u16string_view target) {
        ++engineStruck;
        // The page's alarm manager makes the page's own command manager (see PageMakesAManager).
        if (hostile == Hostile::Manager) return Reply::Rpc().Status(u"Completed").Set(u"AlarmMgr", u"1");
        if (hostile == Hostile::Navigate)
            return Reply::Rpc()
                .Status(u"NewPage")
                .Set(u"URL", std::u16string(testsupport::PageFixture::kBaseUrl) + u"away.html")
                .Set(u"Target", target);
        CKXAxPropertySet view = Set(u"nv", {{u"imv", u"1"}});
        view.AddChild(ViewInfo());
        CKXAxPropertySet info(u"api");
        info.AddChild(view);
        CKXAxPropertySet navigation(u"nci");
        navigation.AddChild(Set(u"PI", {{u"SX", u"0"}}));
        navigation.GetChild(0)->AddChild(Set(u"", {{u"CP", u"Other Queries"}}));
        info.AddChild(navigation);
        CKXAxPropertySet reply = Set(u"", {{u"Status", u"Completed"}});
        reply.AddChild(info);
        return RpcReply(reply);
    }

    // The user opens the select box of the field in the element and clicks its second entry.
    std::function<void()> PickSecond(platform::Window& frame, std::u16string_view id) {
        platform::Element* element = frame.GetDocument()->GetElementById(id);
        ComPtr<IKXJGenCtrl> field;
        EXPECT_TRUE(element && SUCCEEDED(ComPtr<IDispatch>(element->HostedObject()).As(&field)));
        if (!field) return [] {};
        auto& native = static_cast<CKXJGenCtrl&>(*field.Get());
        control = native.GetControlWindow();
        EXPECT_EQ(field->ShowPopup(), S_OK);
        const HWND list = native.GetDropListWindow();
        EXPECT_TRUE(list);
        const auto height = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
        return [this, list, height] { driver.Click(list, POINT{5, height + height / 2}); };
    }

    std::function<void()> ShowToggle(const Row& row) {
        engine.OnMethod(u"ToggleTo",
                        [this, hostile = row.hostile](const Request&) { return HostileReply(hostile, u""); });
        Start();
        CKXAxPropertySet view = ViewInfo();
        CKXAxPropertySet toggle(u"ntc");
        toggle.AddChild(Set(u"ti", {{u"tis", Encoded({Cached(u"Account View"), Cached(u"Contact View")})},
                                    {u"ts", u"0"},
                                    {u"tci", u"k_v1_toggle"}}));
        view.GetChild(0)->GetChild(0)->AddChild(toggle);
        platform::Window& frame = GotoViewWithInfo(
            u"<html><body><object id=\"k_v1_name\"></object><object id=\"k_v1_toggle\" classid=\"" +
                ClassIdAttribute(CLSID_KXJGenCtrl) +
                u"\" style=\"width: 150px; height: 24px\"></object></body></html>",
            view);
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
        (void)TakeRequests();
        return PickSecond(frame, u"k_v1_toggle");
    }

    std::function<void()> ShowPDQ(const Row& row) {
        engine.OnMethod(u"ExecuteNamedQuery", [this, hostile = row.hostile](const Request&) {
            return HostileReply(hostile, u"_zorscript");
        });
        CKXAxPropertySet info = FirstObjectInfo();
        CKXAxPropertySet queries = Set(u"PI", {{u"SX", u"0"}});
        for (std::u16string_view name : {u"All Accounts", u"My Accounts"})
            queries.AddChild(Set(u"", {{u"CP", std::u16string(name)}}));
        info.GetChild(info.GetChildCount() - 3)->GetChild(0)->AddChild(queries);
        Start(info);
        page.Serve(u"pdq.html", u"<html><body><object id=\"k_pdq\" classid=\"" +
                                    ClassIdAttribute(CLSID_KXJGenCtrl) +
                                    u"\" style=\"width: 150px; height: 24px\"></object></body></html>");
        platform::Window& bar = page.Frame(u"_zorscript");
        bar.Navigate(std::u16string(testsupport::PageFixture::kBaseUrl) + u"pdq.html", true);
        driver.PumpUntilIdle();
        LayoutLoaded(u"PDQ", u"", bar);
        driver.PumpUntilIdle();
        return PickSecond(bar, u"k_pdq");
    }

    // The page's alarm manager, told by a reply, makes an object of the command manager's class in the
    // frame, as the page's script may: it takes the thread over from the application's manager while it
    // lives (PageManagerGoes ends it).
    void PageMakesAManager(platform::Window& frame) {
        alarm = platform::ScriptObject::Create();
        alarm->SetFunction(u"NotifyGeneric", [this, &frame](std::span<VARIANT>, VARIANT*) {
            ComPtr<IClassFactory> factory;
            EXPECT_EQ(DllGetClassObject(CLSID_CoCommandManager, IClassFactory::kIid,
                                        reinterpret_cast<void**>(factory.Receive())),
                      S_OK);
            EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::kIid,
                                              reinterpret_cast<void**>(pageManager.Receive())),
                      S_OK);
            EXPECT_TRUE(testsupport::SiteControl(pageManager.Get(), *frame.GetDocument()));
            return S_OK;
        });
        App().SetAlarmMgr(alarm.Get());
    }

    // The page's command manager goes, after the request: the application's manager has the thread again,
    // the request's busy has ended with the request, and the user's keys reach the page.
    void PageManagerGoes() {
        ASSERT_TRUE(pageManager) << "the page made no command manager";
        ComPtr<IOleObject> control;
        ASSERT_EQ(pageManager.As(&control), S_OK);
        (void)control->SetClientSite(nullptr);
        control.Reset();
        pageManager.Reset();
        driver.PumpUntilIdle();
        EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
        const uint64_t heldBack = CKXCoCommandManager::KeysHeldBackWhileBusy();
        driver.PressKey('Q');
        driver.PumpUntilIdle();
        EXPECT_EQ(CKXCoCommandManager::KeysHeldBackWhileBusy(), heldBack) << "a key was eaten";
    }

    // The form applet's name field, typed into: Enter posts the change, and the engine's answer replaces the
    // view or navigates while the field's Enter and the applet's call are still on the stack.
    std::function<void()> ShowFormField(const Row& row) {
        engine.OnMethod(u"PostChanges",
                        [this, hostile = row.hostile](const Request&) { return HostileReply(hostile, u""); });
        Start();
        CKXAxPropertySet view = ViewInfo();
        platform::Window& frame = GotoViewWithInfo(u"<html><body><object id=\"k_v1_name\" classid=\"" +
                                                       ClassIdAttribute(CLSID_KXJGenCtrl) +
                                                       u"\" style=\"width: 150px; height: 24px\"></object>"
                                                       u"<object id=\"k_v1_new\"></object></body></html>",
                                                   view);
        platform::Element* element = frame.GetDocument()->GetElementById(u"k_v1_name");
        ComPtr<IKXJGenCtrl> field;
        EXPECT_TRUE(element && SUCCEEDED(ComPtr<IDispatch>(element->HostedObject()).As(&field)));
        if (!field) return [] {};
        auto& native = static_cast<CKXJGenCtrl&>(*field.Get());
        native.SetObjectRects(RECT{10, 10, 160, 34}, RECT{10, 10, 160, 34});
        if (row.hostile == Hostile::Manager) PageMakesAManager(frame);
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
        control = native.GetControlWindow();
        // The field focused makes it the applet's active control.
        platform::SetFocus(native.GetChildWindow());
        driver.PumpUntilIdle();
        driver.Type(u"x");
        driver.PumpUntilIdle();
        (void)TakeRequests();
        return [this, window = control] { Accelerator(window, VK_RETURN); };
    }

    // The tree applet's tree: a click on an item, or Left on the open root, goes to the engine as the
    // item's method, whose answer replaces the view or navigates while the tree's input is still running.
    std::function<void()> ShowTreeApplet(const Row& row) {
        engine.OnMethod(row.event == EVENT_COLLAPSEITEM ? u"CollapseTreeItem" : u"SelectTreeItem",
                        [this, hostile = row.hostile](const Request&) { return HostileReply(hostile, u""); });
        Start();
        auto stream = [](std::initializer_list<std::u16string_view> records) {
            std::u16string text;
            for (std::u16string_view record : records)
                text += platform::ToU16(static_cast<int64_t>(record.size())) + u" " + std::u16string(record);
            return text;
        };
        CKXAxPropertySet applet =
            Set(u"ai",
                {{u"n", u"Account Tree"},
                 {u"i", u"t1"},
                 {u"bci", u"1"},
                 {u"upd", stream({u"sr |Accounts", u"ad 1 0 |Acme", u"ad 2 0 |Globex", u"ex 1"})}},
                u"t1");
        platform::Window& frame =
            GotoViewWithInfo(u"<html><body><object id=\"k_t1_axtreectrl\"></object></body></html>",
                             ViewOfApplet(u"nta", applet));
        const ComPtr<IDispatch> hosted = Host(frame, u"k_t1_axtreectrl", CLSID_KXTreeCtrl);
        ComPtr<IOleInPlaceObject> placed;
        if (SUCCEEDED(hosted.As(&placed)))
            (void)placed->SetObjectRects(RECT{10, 10, 250, 210}, RECT{10, 10, 250, 210});
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
        (void)TakeRequests();
        ComPtr<IKXTreeCtrl> tree;
        EXPECT_EQ(hosted.As(&tree), S_OK);
        if (!tree) return [] {};
        auto& native = static_cast<CKXTreeCtrl&>(*tree.Get());
        control = native.GetControlWindow();
        const HWND window = native.GetTreeWindow();
        const HTREEITEM root = platform::TreeView_GetRoot(window);
        const HTREEITEM first = root ? platform::TreeView_GetChild(window, root) : nullptr;
        if (row.event == EVENT_COLLAPSEITEM) {
            EXPECT_TRUE(root && platform::TreeView_SelectItem(window, root));
            platform::SetFocus(window);
            driver.PumpUntilIdle();
            return [this] { driver.PressKey(VK_LEFT); };
        }
        RECT label{};
        EXPECT_TRUE(first && platform::TreeView_GetItemRect(window, first, &label, true));
        return [this, window, point = POINT{label.left + 2, (label.top + label.bottom) / 2}] {
            driver.Click(window, point);
        };
    }

    ComPtr<HostileOwner> owner;
    std::atomic<int> engineStruck{0};
    HWND elsewhere = nullptr;
    // The control's window, which goes with the control.
    HWND control = nullptr;
    std::function<void()> newInfo;
    // What a row that gave new info checks afterwards, on the control its owner kept.
    std::function<void()> verify;
    // How the owner binds less, and what the control shows afterwards.
    std::function<void(Hostile)> shrink;
    std::function<void(Hostile)> verifyShrunk;
    ComPtr<FakeApplication> paneApp;
    ComPtr<IKXApp> previousApp;
    ComPtr<platform::ScriptObject> alarm;
    ComPtr<IUnknown> pageManager;
};

TEST_P(HostileOwnerTest, TheControlAnswersAndTouchesNothingThatWent) {
    const Row& row = GetParam();
    const std::function<void()> input = Show(row);
    ASSERT_NE(control, nullptr);
    const bool realOwner = row.kind == Kind::Toggle || row.kind == Kind::PDQ || row.kind == Kind::FormField ||
                           row.kind == Kind::TreeApplet;
    if (!realOwner) Arm(row, newInfo);
    if (row.kind == Kind::TaskPane) owner->hostile = nullptr;  // the service acts, see ShowTaskPane
    input();
    driver.PumpUntilIdle();

    if (realOwner) {
        EXPECT_EQ(engineStruck.load(), 1) << "the request went to the engine, whose answer did the rest";
        if (row.hostile == Hostile::Manager) PageManagerGoes();
        return;
    }
    EXPECT_EQ(owner->struck, 1) << "the owner was told of the event and acted inside it";
    if (row.hostile == Hostile::Navigate) {
        EXPECT_FALSE(platform::IsWindow(control)) << "the control went with its page";
    } else if (row.hostile == Hostile::TakeOut) {
        // Out of its page the control leaves its site; the page's script may still hold it.
        EXPECT_FALSE(platform::IsWindow(control) && platform::IsWindowVisible(control))
            << "the control left its page";
    } else {
        EXPECT_TRUE(platform::IsWindow(control)) << "the control is still in its page";
    }
    if (row.hostile == Hostile::NewInfo && verify) verify();
    if (Shrinks(row.hostile) && verifyShrunk) verifyShrunk(row.hostile);
    if (row.event == EVENT_ONBLUR && row.answer != VARIANT_TRUE) {
        // The refused blur brings the focus back into a field still on show; one that left its page gets
        // no keys.
        const HWND focus = platform::GetFocus();
        const bool inControl =
            focus && platform::IsWindow(control) && (focus == control || platform::IsChild(control, focus));
        EXPECT_EQ(inControl, row.hostile == Hostile::Release) << "the focus is in the field";
    }
    if (row.hostile == Hostile::TakeOut || row.hostile == Hostile::Navigate) {
        // Nor does a popup of it show after it left: its drop list, calendar or currency.
        std::u16string shown;
        (void)platform::EnumThreadWindows(platform::GetCurrentThreadId(), [&shown](HWND window) {
            const std::u16string name = platform::GetClassName(window);
            if ((name == u"ListBox" || name == u"KarvelControlPopupHost") &&
                platform::IsWindowVisible(window))
                shown += name + u";";
            return true;
        });
        EXPECT_EQ(platform::ToUtf8(shown), "") << "a popup stayed open";
    }
}

// The list fires no focus, blur, Tab, Enter or pick of its own: those are its cell editor's events to the
// list, which it answers with the edited cell's events to its owner (ONCTRLFOCUS, ONCTRLBLUR and the move
// to the next cell, ONCTRLENTERKEY, ONCTRLPICK), whose rows follow the editor's input. The task pane's
// close and inbox requests come from its page's script and reach the task service through the same call
// as a task started, after which neither caller touches the pane. The menu, toolbar, thread bar and chart
// fire nothing to an owner: they let a test tool drive the page's own script objects.
const Row kRows[] = {
    // The field: focus, blur, Enter, Tab and the context menu; a select box's choice.
    {Kind::Field, EVENT_ONFOCUS, Hostile::Release},
    {Kind::Field, EVENT_ONFOCUS, Hostile::TakeOut},
    {Kind::Field, EVENT_ONFOCUS, Hostile::Navigate},
    {Kind::Field, EVENT_ONBLUR, Hostile::Release},
    {Kind::Field, EVENT_ONBLUR, Hostile::TakeOut},
    {Kind::Field, EVENT_ONBLUR, Hostile::Navigate},
    // A blur the owner refuses: the field takes the focus back, unless it left its page meanwhile.
    {Kind::Field, EVENT_ONBLUR, Hostile::Release, VARIANT_FALSE},
    {Kind::Field, EVENT_ONBLUR, Hostile::TakeOut, VARIANT_FALSE},
    {Kind::Field, EVENT_ONBLUR, Hostile::Navigate, VARIANT_FALSE},
    {Kind::Field, EVENT_ONENTERKEY, Hostile::Release},
    {Kind::Field, EVENT_ONENTERKEY, Hostile::TakeOut},
    {Kind::Field, EVENT_ONENTERKEY, Hostile::Navigate},
    {Kind::Field, EVENT_ONTAB, Hostile::Release},
    {Kind::Field, EVENT_ONTAB, Hostile::TakeOut},
    {Kind::Field, EVENT_ONTAB, Hostile::Navigate},
    {Kind::Field, EVENT_ONCONTEXTMENU, Hostile::TakeOut},
    {Kind::Field, EVENT_ONCONTEXTMENU, Hostile::Release},
    {Kind::Field, EVENT_ONCONTEXTMENU, Hostile::Navigate},
    {Kind::Select, EVENT_ONLBSELECT, Hostile::Release},
    {Kind::Select, EVENT_ONLBSELECT, Hostile::TakeOut},
    {Kind::Select, EVENT_ONLBSELECT, Hostile::Navigate},
    {Kind::Select, EVENT_ONLBSELECT, Hostile::NewInfo},
    // Down asks the owner before a select box drops its list; a double click on the field.
    {Kind::Select, EVENT_ONPICK, Hostile::Release},
    {Kind::Select, EVENT_ONPICK, Hostile::TakeOut},
    {Kind::Select, EVENT_ONPICK, Hostile::Navigate},
    {Kind::Select, EVENT_ONPICK, Hostile::NewInfo},
    {Kind::Field, EVENT_ONDBLCLKROW, Hostile::Release},
    {Kind::Field, EVENT_ONDBLCLKROW, Hostile::TakeOut},
    {Kind::Field, EVENT_ONDBLCLKROW, Hostile::Navigate},
    // The rich-text field reports the focus of its document's window.
    {Kind::RichText, EVENT_ONFOCUS, Hostile::Release},
    {Kind::RichText, EVENT_ONFOCUS, Hostile::TakeOut},
    {Kind::RichText, EVENT_ONFOCUS, Hostile::Navigate},
    {Kind::RichText, EVENT_ONBLUR, Hostile::Release},
    {Kind::RichText, EVENT_ONBLUR, Hostile::TakeOut},
    {Kind::RichText, EVENT_ONBLUR, Hostile::Navigate},
    // Its bar's picture button marks where the picture goes and tells the owner.
    {Kind::RichText, EVENT_ONEMBED_OBJECT, Hostile::Release},
    {Kind::RichText, EVENT_ONEMBED_OBJECT, Hostile::TakeOut},
    {Kind::RichText, EVENT_ONEMBED_OBJECT, Hostile::Navigate},
    // A date chosen in the popup reaches the field's owner while the popup still runs.
    {Kind::DatePopup, EVENT_NEWDATE, Hostile::Release},
    {Kind::DatePopup, EVENT_NEWDATE, Hostile::TakeOut},
    {Kind::DatePopup, EVENT_NEWDATE, Hostile::Navigate},
    {Kind::DatePopup, EVENT_ONPICK, Hostile::Release},
    {Kind::DatePopup, EVENT_ONPICK, Hostile::TakeOut},
    {Kind::DatePopup, EVENT_ONPICK, Hostile::Navigate},
    {Kind::CurrencyPopup, EVENT_ONEDITFIELD, Hostile::Release},
    {Kind::CurrencyPopup, EVENT_ONEDITFIELD, Hostile::TakeOut},
    {Kind::CurrencyPopup, EVENT_ONEDITFIELD, Hostile::Navigate},
    // The popup's request for the currencies goes out through the field's owner.
    {Kind::CurrencyPopup, EVENT_ONCALLZOR, Hostile::Release},
    {Kind::CurrencyPopup, EVENT_ONCALLZOR, Hostile::TakeOut},
    {Kind::CurrencyPopup, EVENT_ONCALLZOR, Hostile::Navigate},
    {Kind::CurrencyPopup, EVENT_ONCALLZOR, Hostile::Release, VARIANT_TRUE, EVENT_CUR_CURCYCODE},
    {Kind::CurrencyPopup, EVENT_ONCALLZOR, Hostile::TakeOut, VARIANT_TRUE, EVENT_CUR_CURCYCODE},
    {Kind::CurrencyPopup, EVENT_ONCALLZOR, Hostile::Navigate, VARIANT_TRUE, EVENT_CUR_CURCYCODE},
    // The list: the page button, clicks, the edited cell's events (with a replayed drilldown), the sort
    // that waits for the double-click time, the context menu and the double click.
    {Kind::List, EVENT_ONVSCROLL, Hostile::Release},
    {Kind::List, EVENT_ONVSCROLL, Hostile::TakeOut},
    {Kind::List, EVENT_ONVSCROLL, Hostile::Navigate},
    {Kind::List, EVENT_ONVSCROLL, Hostile::NewInfo},
    {Kind::List, EVENT_ONCLICK, Hostile::Release},
    {Kind::List, EVENT_ONCLICK, Hostile::TakeOut},
    {Kind::List, EVENT_ONCLICK, Hostile::Navigate},
    {Kind::List, EVENT_ONCLICK, Hostile::NewInfo},
    // The press on a heading, or on its edge, dragged before the list paints again.
    {Kind::List, EVENT_ONCLICK, Hostile::Release, VARIANT_TRUE, EVENT_ONCOLREPOS},
    {Kind::List, EVENT_ONCLICK, Hostile::TakeOut, VARIANT_TRUE, EVENT_ONCOLREPOS},
    {Kind::List, EVENT_ONCLICK, Hostile::Navigate, VARIANT_TRUE, EVENT_ONCOLREPOS},
    {Kind::List, EVENT_ONCLICK, Hostile::NewInfo, VARIANT_TRUE, EVENT_ONCOLREPOS},
    {Kind::List, EVENT_ONCLICK, Hostile::Release, VARIANT_TRUE, EVENT_ONCOLRESIZE},
    {Kind::List, EVENT_ONCLICK, Hostile::TakeOut, VARIANT_TRUE, EVENT_ONCOLRESIZE},
    {Kind::List, EVENT_ONCLICK, Hostile::Navigate, VARIANT_TRUE, EVENT_ONCOLRESIZE},
    {Kind::List, EVENT_ONCLICK, Hostile::NewInfo, VARIANT_TRUE, EVENT_ONCOLRESIZE},
    {Kind::List, EVENT_ONROWSELECT, Hostile::Release},
    {Kind::List, EVENT_ONROWSELECT, Hostile::TakeOut},
    {Kind::List, EVENT_ONROWSELECT, Hostile::Navigate},
    {Kind::List, EVENT_ONROWSELECT, Hostile::NewInfo},
    {Kind::List, EVENT_ONROWFOCUS, Hostile::Navigate},
    {Kind::List, EVENT_ONROWFOCUS, Hostile::Release},
    {Kind::List, EVENT_ONROWFOCUS, Hostile::TakeOut},
    {Kind::List, EVENT_ONROWFOCUS, Hostile::NewInfo},
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::Release},
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::TakeOut},
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::Navigate},
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::NewInfo},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::Release},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::TakeOut},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::Navigate},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::NewInfo},
    {Kind::List, EVENT_ONCLICKSORT, Hostile::TakeOut},
    {Kind::List, EVENT_ONCLICKSORT, Hostile::Navigate},
    {Kind::List, EVENT_ONCLICKSORT, Hostile::Release},
    {Kind::List, EVENT_ONCLICKSORT, Hostile::NewInfo},
    {Kind::List, EVENT_ONCONTEXTMENU, Hostile::TakeOut},
    {Kind::List, EVENT_ONCONTEXTMENU, Hostile::Release},
    {Kind::List, EVENT_ONCONTEXTMENU, Hostile::Navigate},
    {Kind::List, EVENT_ONCONTEXTMENU, Hostile::NewInfo},
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::TakeOut},
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::Release},
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::Navigate},
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::NewInfo},
    // The edited cell's editor: Enter, Down to pick, a combo box's value, the currency popup's edit and
    // request; the cell closed by the editor's blur and by Tab.
    {Kind::List, EVENT_ONCTRLENTERKEY, Hostile::Release},
    {Kind::List, EVENT_ONCTRLENTERKEY, Hostile::TakeOut},
    {Kind::List, EVENT_ONCTRLENTERKEY, Hostile::Navigate},
    {Kind::List, EVENT_ONCTRLENTERKEY, Hostile::NewInfo},
    {Kind::List, EVENT_ONCTRLPICK, Hostile::Release},
    {Kind::List, EVENT_ONCTRLPICK, Hostile::TakeOut},
    {Kind::List, EVENT_ONCTRLPICK, Hostile::Navigate},
    {Kind::List, EVENT_ONCTRLPICK, Hostile::NewInfo},
    {Kind::List, EVENT_ONLBSELECT, Hostile::Release},
    {Kind::List, EVENT_ONLBSELECT, Hostile::TakeOut},
    {Kind::List, EVENT_ONLBSELECT, Hostile::Navigate},
    {Kind::List, EVENT_ONLBSELECT, Hostile::NewInfo},
    {Kind::List, EVENT_ONEDITFIELD, Hostile::Release},
    {Kind::List, EVENT_ONEDITFIELD, Hostile::TakeOut},
    {Kind::List, EVENT_ONEDITFIELD, Hostile::Navigate},
    {Kind::List, EVENT_ONEDITFIELD, Hostile::NewInfo},
    {Kind::List, EVENT_ONCALLZOR, Hostile::Release},
    {Kind::List, EVENT_ONCALLZOR, Hostile::TakeOut},
    {Kind::List, EVENT_ONCALLZOR, Hostile::Navigate},
    {Kind::List, EVENT_ONCALLZOR, Hostile::NewInfo},
    // The edited cell asked for again while the focus is elsewhere.
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::Release, VARIANT_TRUE, EVENT_ONFOCUS},
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::TakeOut, VARIANT_TRUE, EVENT_ONFOCUS},
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::Navigate, VARIANT_TRUE, EVENT_ONFOCUS},
    {Kind::List, EVENT_ONCTRLFOCUS, Hostile::NewInfo, VARIANT_TRUE, EVENT_ONFOCUS},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::Release, VARIANT_TRUE, EVENT_ONBLUR},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::TakeOut, VARIANT_TRUE, EVENT_ONBLUR},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::Navigate, VARIANT_TRUE, EVENT_ONBLUR},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::NewInfo, VARIANT_TRUE, EVENT_ONBLUR},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::Release, VARIANT_TRUE, EVENT_ONTAB},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::TakeOut, VARIANT_TRUE, EVENT_ONTAB},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::Navigate, VARIANT_TRUE, EVENT_ONTAB},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::NewInfo, VARIANT_TRUE, EVENT_ONTAB},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::TakeOut, VARIANT_FALSE, EVENT_ONTAB},
    {Kind::List, EVENT_ONCTRLBLUR, Hostile::NewInfo, VARIANT_FALSE, EVENT_ONTAB},
    // The edited cell double-clicked.
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::Release, VARIANT_TRUE, EVENT_ONDBLCLKROW},
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::TakeOut, VARIANT_TRUE, EVENT_ONDBLCLKROW},
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::Navigate, VARIANT_TRUE, EVENT_ONDBLCLKROW},
    {Kind::List, EVENT_ONDBLCLKROW, Hostile::NewInfo, VARIANT_TRUE, EVENT_ONDBLCLKROW},
    // Links and tree nodes in the rows; a column's edge and heading dragged.
    {Kind::List, EVENT_ONCLICKLINK, Hostile::Release},
    {Kind::List, EVENT_ONCLICKLINK, Hostile::TakeOut},
    {Kind::List, EVENT_ONCLICKLINK, Hostile::Navigate},
    {Kind::List, EVENT_ONCLICKLINK, Hostile::NewInfo},
    {Kind::List, EVENT_ONCLICKHIER, Hostile::TakeOut},
    {Kind::List, EVENT_ONCLICKHIER, Hostile::Release},
    {Kind::List, EVENT_ONCLICKHIER, Hostile::Navigate},
    {Kind::List, EVENT_ONCLICKHIER, Hostile::NewInfo},
    {Kind::List, EVENT_ONCOLRESIZE, Hostile::TakeOut},
    {Kind::List, EVENT_ONCOLRESIZE, Hostile::Release},
    {Kind::List, EVENT_ONCOLRESIZE, Hostile::Navigate},
    {Kind::List, EVENT_ONCOLRESIZE, Hostile::NewInfo},
    {Kind::List, EVENT_ONCOLREPOS, Hostile::Release},
    {Kind::List, EVENT_ONCOLREPOS, Hostile::TakeOut},
    {Kind::List, EVENT_ONCOLREPOS, Hostile::Navigate},
    {Kind::List, EVENT_ONCOLREPOS, Hostile::NewInfo},
    // The new height told while the list paints.
    {Kind::List, EVENT_ONLAYOUT, Hostile::Release},
    {Kind::List, EVENT_ONLAYOUT, Hostile::TakeOut},
    {Kind::List, EVENT_ONLAYOUT, Hostile::Navigate},
    {Kind::List, EVENT_ONLAYOUT, Hostile::NewInfo},
    // A drag out of the list, and its drop on the list while the list's own drag still runs.
    {Kind::List, EVENT_GETDATAOBJ, Hostile::Release},
    {Kind::List, EVENT_GETDATAOBJ, Hostile::TakeOut},
    {Kind::List, EVENT_GETDATAOBJ, Hostile::Navigate},
    {Kind::List, EVENT_GETDATAOBJ, Hostile::NewInfo},
    {Kind::List, EVENT_DROP, Hostile::Release},
    {Kind::List, EVENT_DROP, Hostile::TakeOut},
    {Kind::List, EVENT_DROP, Hostile::Navigate},
    {Kind::List, EVENT_DROP, Hostile::NewInfo},
    // The tree: a click on an item and on the button of an open one.
    {Kind::Tree, EVENT_SELECTITEM, Hostile::Release},
    {Kind::Tree, EVENT_SELECTITEM, Hostile::TakeOut},
    {Kind::Tree, EVENT_SELECTITEM, Hostile::Navigate},
    {Kind::Tree, EVENT_SELECTITEM, Hostile::NewInfo},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::TakeOut},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::Release},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::Navigate},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::NewInfo},
    // The button of a collapsed item, whose children the owner brings; the items that page.
    {Kind::Tree, EVENT_EXPANDITEM, Hostile::TakeOut},
    {Kind::Tree, EVENT_EXPANDITEM, Hostile::Release},
    {Kind::Tree, EVENT_EXPANDITEM, Hostile::Navigate},
    {Kind::Tree, EVENT_EXPANDITEM, Hostile::NewInfo},
    {Kind::Tree, EVENT_NEXTITEM, Hostile::TakeOut},
    {Kind::Tree, EVENT_NEXTITEM, Hostile::Release},
    {Kind::Tree, EVENT_NEXTITEM, Hostile::Navigate},
    {Kind::Tree, EVENT_NEXTITEM, Hostile::NewInfo},
    {Kind::Tree, EVENT_PREVIOUSITEM, Hostile::TakeOut},
    {Kind::Tree, EVENT_PREVIOUSITEM, Hostile::Release},
    {Kind::Tree, EVENT_PREVIOUSITEM, Hostile::Navigate},
    {Kind::Tree, EVENT_PREVIOUSITEM, Hostile::NewInfo},
    // The same events from the arrow keys.
    {Kind::Tree, EVENT_SELECTITEM, Hostile::Release, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_SELECTITEM, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_SELECTITEM, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::Release, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::TakeOut, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_COLLAPSEITEM, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_EXPANDITEM, Hostile::Release, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_EXPANDITEM, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_EXPANDITEM, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_NEXTITEM, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_NEXTITEM, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_PREVIOUSITEM, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::Tree, EVENT_PREVIOUSITEM, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    // The navigation control: the press and the click, accepted or refused.
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::TakeOut},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::Navigate},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::Release},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::NewInfo},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::TakeOut, VARIANT_FALSE},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::Release, VARIANT_FALSE},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Release},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::TakeOut},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Navigate},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::TakeOut, VARIANT_FALSE},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Release, VARIANT_FALSE},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Navigate, VARIANT_FALSE},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::NewInfo},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::NewInfo, VARIANT_FALSE},
    // A tab that does not fit, chosen in the drop arrow's list.
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Release, VARIANT_TRUE, EVENT_ONLBSELECT},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::TakeOut, VARIANT_TRUE, EVENT_ONLBSELECT},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Navigate, VARIANT_TRUE, EVENT_ONLBSELECT},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::NewInfo, VARIANT_TRUE, EVENT_ONLBSELECT},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::NewInfo, VARIANT_FALSE, EVENT_ONLBSELECT},
    // Enter on the tab under the mouse: the press and the click from one key.
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::Release, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::TakeOut, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::NavCtrl, EVENT_ONFOCUS, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Release, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::TakeOut, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::NavCtrl, EVENT_ONCLICK, Hostile::NewInfo, VARIANT_FALSE, EVENT_NULL, true},
    // The task pane: a task started, whose service request brings the pane's end or new tasks.
    {Kind::TaskPane, EVENT_ONCLICK, Hostile::Release},
    {Kind::TaskPane, EVENT_ONCLICK, Hostile::TakeOut},
    {Kind::TaskPane, EVENT_ONCLICK, Hostile::Navigate},
    {Kind::TaskPane, EVENT_ONCLICK, Hostile::NewInfo},
    {Kind::TaskPane, EVENT_ONDBLCLKROW, Hostile::Release},
    {Kind::TaskPane, EVENT_ONDBLCLKROW, Hostile::TakeOut},
    {Kind::TaskPane, EVENT_ONDBLCLKROW, Hostile::Navigate},
    {Kind::TaskPane, EVENT_ONDBLCLKROW, Hostile::NewInfo},
    // Enter on the selected task, and on the step a click made hot.
    {Kind::TaskPane, EVENT_ONCLICK, Hostile::Release, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::TaskPane, EVENT_ONCLICK, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::TaskPane, EVENT_ONCLICK, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::TaskPane, EVENT_ONDBLCLKROW, Hostile::Release, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::TaskPane, EVENT_ONDBLCLKROW, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::TaskPane, EVENT_ONDBLCLKROW, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    // The toggle and the predefined queries: a variant or a query picked.
    {Kind::Toggle, EVENT_ONLBSELECT, Hostile::NewInfo},
    {Kind::Toggle, EVENT_ONLBSELECT, Hostile::Navigate},
    {Kind::PDQ, EVENT_ONLBSELECT, Hostile::NewInfo},
    {Kind::PDQ, EVENT_ONLBSELECT, Hostile::Navigate},
    // A form's field: Enter posts the typed change before the record is written.
    {Kind::FormField, EVENT_ONENTERKEY, Hostile::NewInfo},
    {Kind::FormField, EVENT_ONENTERKEY, Hostile::Navigate},
    {Kind::FormField, EVENT_ONENTERKEY, Hostile::Manager},
    // A tree applet's item clicked, and its open root closed by Left.
    {Kind::TreeApplet, EVENT_SELECTITEM, Hostile::NewInfo},
    {Kind::TreeApplet, EVENT_SELECTITEM, Hostile::Navigate},
    {Kind::TreeApplet, EVENT_COLLAPSEITEM, Hostile::NewInfo, VARIANT_TRUE, EVENT_NULL, true},
    {Kind::TreeApplet, EVENT_COLLAPSEITEM, Hostile::Navigate, VARIANT_TRUE, EVENT_NULL, true},
};

// An owner may bind less inside any event in which it binds anew: every such row of the table again with
// fewer rows (items, tasks, values), with fewer columns where the control has columns, and with none.
std::vector<Row> TableRows() {
    std::vector<Row> rows(std::begin(kRows), std::end(kRows));
    for (const Row& row : kRows) {
        if (row.hostile != Hostile::NewInfo || (row.kind != Kind::List && row.kind != Kind::Tree &&
                                                row.kind != Kind::TaskPane && row.kind != Kind::Select))
            continue;
        for (Hostile less : {Hostile::FewerRows, Hostile::FewerColumns, Hostile::NoRows}) {
            if (less == Hostile::FewerColumns && row.kind != Kind::List) continue;
            Row shrinking = row;
            shrinking.hostile = less;
            rows.push_back(shrinking);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileOwnerTest, ::testing::ValuesIn(TableRows()), RowName);

}  // namespace
}  // namespace facestest
