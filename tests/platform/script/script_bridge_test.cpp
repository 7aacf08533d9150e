// Values between script and COM: each VARIANT kind into script and back, automation arrays as script's VB
// arrays, errors both ways, names a script object lacks, and the references each side holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/dispatch_call.h"
#include "platform/com/enum_variant.h"
#include "platform/com/safearray.h"
#include "platform/com/script_object.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "script_fixture.h"

namespace scripttest {
namespace {

using platform::ComPtr;
using platform::ScriptObject;
using ::testing::HasSubstr;

class ScriptBridge : public ScriptPageTest {
protected:
    ScriptBridge() {
        Serve(u"start.html", u"<html><body><div id='x'>text</div></body></html>");
        Open(u"start.html");
        engine->AddNamedItem(Top(), u"holder", holder.Get());
    }

    ComPtr<ScriptObject> holder = ScriptObject::Create();
};

TEST_F(ScriptBridge, ClientValuesReachScriptAsTheirKind) {
    struct Case {
        VARIANT value;
        std::u16string_view seen;  // typeof and String() of the value in script
    };
    const Case cases[] = {
        {VARIANT(), u"undefined:undefined"},
        {VARIANT::Missing(), u"undefined:undefined"},
        {VARIANT::Null(), u"object:null"},
        {VARIANT(int16_t{-7}), u"number:-7"},
        {VARIANT(int32_t{2147483647}), u"number:2147483647"},
        {VARIANT(uint32_t{4000000000u}), u"number:4000000000"},
        {VARIANT(uint8_t{200}), u"number:200"},
        {VARIANT(0.25), u"number:0.25"},
        {VARIANT(VARIANT_TRUE), u"boolean:true"},
        {VARIANT(VARIANT_FALSE), u"boolean:false"},
        {VARIANT(u"na\u00efve \U0001F600"), u"string:na\u00efve \U0001F600"},
        {VARIANT(BSTR()), u"string:"},
    };
    for (const Case& c : cases) {
        holder->Set(u"v", c.value);
        EXPECT_EQ(Text(u"typeof holder.v + ':' + holder.v"), c.seen) << c.value.vt();
    }
    // A name read again goes straight to its property: it still gives the value of the moment, and a
    // number key or another name in between changes nothing.
    holder->Set(u"v", VARIANT(int32_t{1}));
    holder->Set(u"w", VARIANT(int32_t{2}));
    EXPECT_EQ(Text(u"[holder.v, holder.v, holder.w, holder[0], holder.v].join()"), u"1,1,2,,1");
    holder->Set(u"v", VARIANT(int32_t{3}));
    EXPECT_EQ(Text(u"String(holder.v)"), u"3");
    // A character beyond 16 bits is two code units in script too.
    holder->Set(u"v", VARIANT(u"\U0001F600"));
    EXPECT_EQ(Run(u"holder.v.length").lVal(), 2);
    // A date is a script date of the same calendar time.
    holder->Set(u"v", VARIANT::Date(45000.75));
    EXPECT_EQ(
        Text(u"[holder.v.getFullYear(), holder.v.getMonth() + 1, holder.v.getDate(), holder.v.getHours()]"),
        u"2023,3,15,18");
}

TEST_F(ScriptBridge, ScriptValuesReachTheClientAsTheirKind) {
    struct Case {
        std::u16string_view code;
        VARTYPE vt;
        double number;  // the value of numbers, booleans (-1/0) and dates
    };
    const Case cases[] = {
        {u"42", VT_I4, 42},
        {u"-2147483648", VT_I4, -2147483648.0},
        {u"2147483648", VT_R8, 2147483648.0},
        {u"2.5", VT_R8, 2.5},
        {u"true", VT_BOOL, -1},
        {u"null", VT_NULL, 0},
        {u"undefined", VT_EMPTY, 0},
        {u"new Date(2023, 2, 15, 18, 0, 0)", VT_DATE, 45000.75},
        {u"new Date(1899, 11, 29, 6, 0, 0)", VT_DATE, -1.25},
    };
    for (const Case& c : cases) {
        const VARIANT value = Run(c.code);
        ASSERT_EQ(value.vt(), c.vt) << platform::ToUtf8(c.code);
        VARIANT number;
        if (c.vt != VT_NULL && c.vt != VT_EMPTY) {
            ASSERT_EQ(VariantChangeType(&number, value, VT_R8), S_OK);
            EXPECT_DOUBLE_EQ(number.dblVal(), c.number) << platform::ToUtf8(c.code);
        }
    }
    // Minus zero is no integer.
    const VARIANT minusZero = Run(u"-0");
    EXPECT_EQ(minusZero.vt(), VT_R8);
    EXPECT_TRUE(std::signbit(minusZero.dblVal()));
    EXPECT_EQ(Run(u"'text'").bstrVal(), u"text");
}

TEST_F(ScriptBridge, ObjectsGoBackAsThemselves) {
    // A COM object through script and back is the same object.
    const ComPtr<Counted> counted = Counted::Create();
    holder->Set(u"o", VARIANT(static_cast<IDispatch*>(counted.Get())));
    EXPECT_EQ(Run(u"holder.o").pdispVal(), counted.Get());
    EXPECT_EQ(Run(u"holder.o.ping()").lVal(), 7);
    // A script object through the client and back is the same object.
    Run(u"var kept = {a: 1}; holder.s = kept;");
    EXPECT_EQ(Text(u"holder.s === kept"), u"true");
    // The window is the client's Window.
    const VARIANT window = Run(u"window");
    ComPtr<IHTMLWindow2> asWindow;
    ASSERT_EQ(platform::QueryInterfaceTo(window.pdispVal(), &asWindow), S_OK);
    EXPECT_EQ(platform::Window::From(asWindow.Get()), &Top());
}

TEST_F(ScriptBridge, TheClientCallsScriptObjectsByName) {
    const VARIANT shadow =
        Run(u"({answer: 42, twice: function (x) { return 2 * x; }, OnLoad: function () { this.loaded = true; "
            u"}})");
    ASSERT_EQ(shadow.vt(), VT_DISPATCH);
    IDispatch* object = shadow.pdispVal();
    VARIANT result;
    EXPECT_EQ(platform::GetPropertyByName(object, u"answer", &result), S_OK);
    EXPECT_EQ(result.lVal(), 42);
    EXPECT_EQ(platform::InvokeByName(object, u"twice", {VARIANT(int32_t{21})}, &result), S_OK);
    EXPECT_EQ(result.lVal(), 42);
    EXPECT_EQ(platform::InvokeByName(object, u"OnLoad", {}), S_OK);
    EXPECT_EQ(platform::GetPropertyByName(object, u"loaded", &result), S_OK);
    EXPECT_EQ(result.boolVal(), VARIANT_TRUE);
    // A method the object lacks is "no handler".
    EXPECT_EQ(platform::InvokeByName(object, u"OnPreInvokeMethod", {VARIANT(u"M")}, &result),
              DISP_E_UNKNOWNNAME);

    // A function is called through its default member, with its arguments in order.
    const VARIANT function = Run(u"(function (a, b) { return a + '-' + b; })");
    const VARIANT args[] = {VARIANT(u"first"), VARIANT(u"second")};
    EXPECT_EQ(platform::InvokeById(function.pdispVal(), DISPID_VALUE, args, &result), S_OK);
    EXPECT_EQ(result.bstrVal(), u"first-second");
}

TEST_F(ScriptBridge, TheClientGoesThroughTheItemsOfAScriptArray) {
    // The array's items in order, each as its kind; an object that is no array has none to go through.
    const VARIANT array = Run(u"['Query', 2, true]");
    ASSERT_EQ(array.vt(), VT_DISPATCH);
    VARIANT enumerator;
    ASSERT_EQ(platform::InvokeById(array.pdispVal(), DISPID_NEWENUM, {}, &enumerator, DISPATCH_PROPERTYGET),
              S_OK);
    ComPtr<IEnumVARIANT> items;
    ASSERT_EQ(platform::QueryInterfaceTo(enumerator.punkVal(), &items), S_OK);
    VARIANT read[4];
    uint32_t fetched = 0;
    EXPECT_EQ(items->Next(4, read, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(read[0].bstrVal(), u"Query");
    EXPECT_EQ(read[1].lVal(), 2);
    EXPECT_EQ(read[2].boolVal(), VARIANT_TRUE);
    EXPECT_EQ(items->Next(1, read, nullptr), S_FALSE);
    EXPECT_EQ(items->Reset(), S_OK);
    EXPECT_EQ(items->Skip(2), S_OK);
    EXPECT_EQ(items->Next(1, read, nullptr), S_OK);
    EXPECT_EQ(read[0].boolVal(), VARIANT_TRUE);
    EXPECT_EQ(items->Skip(1), S_FALSE);

    const VARIANT object = Run(u"({length: 2})");
    EXPECT_EQ(platform::InvokeById(object.pdispVal(), DISPID_NEWENUM, {}, &enumerator, DISPATCH_PROPERTYGET),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(ScriptBridge, AutomationArraysAreVBArrays) {
    SAFEARRAY table(VT_VARIANT, SAFEARRAYBOUND{2, 0}, SAFEARRAYBOUND{3, 1});
    for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 1; j <= 3; ++j)
            ASSERT_EQ(table.PutElement({i, j}, VARIANT(int32_t{10 * i + j})), S_OK);
    }
    holder->Set(u"table", VARIANT(std::move(table)));
    EXPECT_EQ(Text(u"[holder.table.dimensions(), holder.table.lbound(2), holder.table.ubound(1), "
                   u"holder.table.ubound(2), holder.table.getItem(1, 3)]"),
              u"2,1,1,3,13");
    // One list, the first dimension varying fastest, as script's VB arrays give it.
    EXPECT_EQ(Text(u"new VBArray(holder.table).toArray().join('|')"), u"1|11|2|12|3|13");

    SAFEARRAY names(VT_BSTR, 2);
    ASSERT_EQ(names.PutElement({0}, VARIANT(u"Account")), S_OK);
    ASSERT_EQ(names.PutElement({1}, VARIANT(u"Contact")), S_OK);
    holder->Set(u"names", VARIANT(std::move(names)));
    EXPECT_EQ(Text(u"holder.names.toArray().join(',') + ':' + holder.names.ubound()"), u"Account,Contact:1");
    // An index outside the array is the automation error, in script.
    EXPECT_EQ(Text(u"(function () { try { holder.names.getItem(5); } catch (e) { return e.number; } })()"),
              platform::ToU16(static_cast<int32_t>(DISP_E_BADINDEX)));
    // And back: the client gets an array.
    EXPECT_EQ(Run(u"holder.names").vt(), VT_ARRAY | VT_BSTR);
}

TEST_F(ScriptBridge, ErrorsCarryTheirTextAndCode) {
    // A failing call into the client is a script error with the code and the text.
    holder->SetFunction(u"refuse", [](std::span<VARIANT>, VARIANT*) { return DISP_E_TYPEMISMATCH; });
    EXPECT_EQ(
        Text(u"(function () { try { holder.refuse(1); } catch (e) { return e.number + '|' + e.message + '|' "
             u"+ e.description; } })()"),
        u"-2147352571|refuse: Type mismatch (0x80020005)|Type mismatch");

    // A script that throws fails its caller, and the trace says what and where.
    VARIANT result;
    EXPECT_EQ(engine->Execute(Top(), u"var a = 1;\nthrow new TypeError('boom');", u"JScript", &result),
              platform::SCRIPT_E_REPORTED);
    EXPECT_THAT(Traced(), HasSubstr("TypeError: boom"));
    EXPECT_THAT(Traced(), HasSubstr("line 2"));
    // A script function that throws when the client calls it answers DISP_E_EXCEPTION.
    const VARIANT thrower = Run(u"({OnLoad: function () { null.x; }})");
    EXPECT_EQ(platform::InvokeByName(thrower.pdispVal(), u"OnLoad", {}), DISP_E_EXCEPTION);
    EXPECT_THAT(Traced(), HasSubstr("OnLoad"));

    // Only the page's languages run.
    EXPECT_EQ(engine->Execute(Top(), u"MsgBox 1", u"VBScript", &result), E_INVALIDARG);
    EXPECT_THAT(Traced(), HasSubstr("VBScript"));
    EXPECT_EQ(engine->Execute(Top(), u"1", u"javascript", &result), S_OK);
}

TEST_F(ScriptBridge, ReferencesLastWhileScriptCanReachThem) {
    const ComPtr<Counted> counted = Counted::Create();
    holder->Set(u"o", VARIANT(static_cast<IDispatch*>(counted.Get())));
    Run(u"var keep = holder.o; keep.ping();");
    holder->Set(u"o", VARIANT());
    const uint32_t held = counted->References();
    EXPECT_GT(held, 1u);
    // Dropped by script: let go as soon as the heap drops it.
    Run(u"keep = null;");
    EXPECT_EQ(counted->References(), 1u);

    // A script object the client keeps goes dead with its page, and lets go of what it held.
    holder->Set(u"o", VARIANT(static_cast<IDispatch*>(counted.Get())));
    const VARIANT shadow = Run(u"({o: holder.o, ping: function () { return this.o.ping(); }})");
    holder->Set(u"o", VARIANT());
    VARIANT result;
    EXPECT_EQ(platform::InvokeByName(shadow.pdispVal(), u"ping", {}, &result), S_OK);
    EXPECT_EQ(result.lVal(), 7);
    browser->Navigate(Top(), u"about:blank", false);
    EXPECT_EQ(counted->References(), 1u);
    EXPECT_EQ(platform::InvokeByName(shadow.pdispVal(), u"ping", {}, &result), E_UNEXPECTED);
}

// As in a browser, script reading one object twice, by whatever way, gets one script object: equal to itself,
// with the expandos given to it, whether the object keeps them (an element's attributes) or not.
TEST_F(ScriptBridge, AnObjectReadTwiceIsOneScriptObject) {
    const ComPtr<Counted> counted = Counted::Create();
    holder->Set(u"o", VARIANT(static_cast<IDispatch*>(counted.Get())));
    Run(u"var x = document.getElementById('x');"
        u"x.setAttribute('onclick', 'window.clicked = event.srcElement;'); x.click();"
        u"x.data = {n: 1}; var o = holder.o; o.mark = 5;");
    const struct {
        const char* name;
        std::u16string_view same;
    } cases[] = {
        {"getElementById twice", u"document.getElementById('x') === document.getElementById('x')"},
        {"loosely equal", u"document.getElementById('x') == x"},
        {"a collection's item", u"document.getElementsByTagName('div')[0] === x"},
        {"an event's source", u"clicked === x"},
        {"the document", u"window.document === document"},
        {"an object of the client's", u"holder.o === holder.o"},
        {"an expando the element keeps", u"document.getElementById('x').data === x.data"},
        {"an expando of an object that keeps none", u"holder.o.mark === 5"},
        {"an expando taken away again",
         u"(x.gone = 1, x.gone, x.removeAttribute('gone'), document.getElementById('x').gone === undefined)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.same), u"true") << c.name;
}

// The relation between an object and its script object keeps neither alive: an element taken out of its page
// and dropped by script is let go, and read again it gets a script object anew; a page that goes takes its
// script objects' relations along.
TEST_F(ScriptBridge, TheOneScriptObjectOfAnObjectKeepsNothingAlive) {
    const ComPtr<platform::Element> x(Top().GetDocument()->GetElementById(u"x"));
    ASSERT_TRUE(x);
    const auto references = [&x] {
        x->AddRef();
        return x->Release();
    };
    Run(u"var e = document.getElementById('x'); e.parentNode.removeChild(e); e.note = 'kept';");
    EXPECT_GT(references(), 1u);
    Run(u"e = null;");
    EXPECT_EQ(references(), 1u) << "only the test holds the element";

    // Read again: a new script object, the same for each read.
    holder->Set(u"o", VARIANT(static_cast<IDispatch*>(static_cast<IHTMLElement*>(x.Get()))));
    EXPECT_EQ(Text(u"holder.o === holder.o && holder.o.note"), u"kept");
    const ComPtr<Counted> counted = Counted::Create();
    holder->Set(u"c", VARIANT(static_cast<IDispatch*>(counted.Get())));
    Run(u"var c = holder.c; c.mark = 1;");
    holder->Set(u"o", VARIANT());
    holder->Set(u"c", VARIANT());
    EXPECT_GT(counted->References(), 1u);

    browser->Navigate(Top(), std::u16string(kBase) + u"start.html", false);
    EXPECT_EQ(counted->References(), 1u);
    EXPECT_EQ(references(), 1u);
    // The new page's script objects are its own.
    holder->Set(u"c", VARIANT(static_cast<IDispatch*>(counted.Get())));
    engine->AddNamedItem(Top(), u"holder", holder.Get());
    EXPECT_EQ(Text(u"holder.c === holder.c && holder.c.mark"), u"undefined");
}

class ScriptHeapCeiling : public ScriptPageTest {
protected:
    ScriptHeapCeiling() : ScriptPageTest(size_t{4} << 20) {
        Serve(u"start.html", u"<html><body></body></html>");
        Open(u"start.html");
    }
};

TEST_F(ScriptHeapCeiling, AScriptBeyondTheCeilingFailsAndTheHeapLivesOn) {
    VARIANT result;
    EXPECT_EQ(engine->Execute(
                  Top(), u"(function () { var kept = [], s = 'x'; for (;;) { s = s + s; kept.push(s); } })()",
                  u"JScript", &result),
              platform::SCRIPT_E_REPORTED);
    EXPECT_THAT(Traced(), HasSubstr("alloc failed"));
    EXPECT_LE(engine->HeapBytes(Top()), size_t{4} << 20);
    EXPECT_EQ(Run(u"[1, 2, 3].join('+')").bstrVal(), u"1+2+3");
}

}  // namespace
}  // namespace scripttest
