/*
 * Turns a test tool's automation calls into calls on the script object that put_jsObj stored.
 * GetProperty and HandleAutoRequest choose the script method, ReadShorts checks and converts the
 * tool's arguments, and CallChart makes the call and reduces its failures to E_FAIL. The page has
 * to store the object first, since without it CallChart has nothing to ask. The parent, child and
 * last-error calls and the ObjType property have fixed answers and never reach the script.
 */
#include "faces/cohtmlchart.h"

#include <array>
#include <vector>

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/safearray.h"

namespace {

// The first `count` elements of the test tool's argument array as 2-byte integers. An element may be of any
// integer type whose value fits (a tool's numbers are often 4-byte); DISP_E_TYPEMISMATCH for anything else:
// no array, another shape, fewer elements, an element that is no integer; DISP_E_OVERFLOW, reported, for a
// value out of range. Nothing is read beyond the array's own bounds.
HRESULT ReadShorts(const VARIANT& params, size_t count, int16_t* numbers) {
    // The type must match exactly, so an array passed by reference is refused here; only the
    // elements are dereferenced.
    if (params.vt() != (VT_ARRAY | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
    const SAFEARRAY* array = params.parray();
    // Extra elements are allowed and ignored: with a count of 2, an array of three gives its first
    // two.
    if (!array || array->Dimensions() != 1 || array->ElementCount() < count) return DISP_E_TYPEMISMATCH;
    for (size_t i = 0; i < count; ++i) {
        const VARIANT element = platform::ArrayElement(params, static_cast<int32_t>(i));
        const VARTYPE type = element.Dereference().vt();
        // The type is checked before the conversion because VariantChangeType is more generous
        // than this interface: it would also turn the text "12" or the fraction 2.5 into a number.
        if (type != VT_I2 && type != VT_I4 && type != VT_UI1 && type != VT_UI4) return DISP_E_TYPEMISMATCH;
        VARIANT number;
        // A 4-byte 40000 passes the type check and fails here, as a 2-byte integer ends at 32767.
        // Elements before it are already in `numbers`, so a caller must not use them after a
        // failure.
        if (const HRESULT hr = VariantChangeType(&number, element.Dereference(), VT_I2); FAILED(hr)) {
            KX_ASSERT_FAILED_MSG(u"The chart's arguments are whole numbers from -32768 to 32767.");
            return hr;
        }
        numbers[i] = number.iVal();
    }
    return S_OK;
}

}  // namespace

HRESULT CKXCoHTMLChart::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoHTMLChart>(iid, object);
}

// A missing chart object is reported but does not end the call; the null out-pointer does.
HRESULT CKXCoHTMLChart::get_jsObj(IDispatch** chart) {
    if (!m_jsObj) KX_ASSERT_FAILED_MSG(u"The chart has no script object.");
    if (!chart) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    return m_jsObj.CopyTo(chart);
}

// The answer is S_OK for null too, so the caller cannot tell that nothing was stored. A stored
// object can be replaced through this method but not cleared.
HRESULT CKXCoHTMLChart::put_jsObj(IDispatch* chart) {
    if (chart) m_jsObj = chart;
    return S_OK;
}

// `result` may be null when the caller wants no answer, as for the drill-down.
HRESULT CKXCoHTMLChart::CallChart(std::u16string_view method, std::initializer_list<int16_t> numbers,
                                  VARIANT* result) {
    const std::u16string message = u"Error during the function " + std::u16string(method) + u" invocation.";
    if (!m_jsObj) {
        KX_ASSERT_FAILED_MSG(message);
        return E_FAIL;
    }
    std::vector<VARIANT> args;
    for (int16_t number : numbers)
        args.emplace_back(number);
    // The page's handler may give the chart another script object, letting this one go.
    const platform::CallHold script(m_jsObj.Get());
    // The call's own error code is dropped; the caller sees E_FAIL whether the chart is missing or
    // its script failed.
    if (FAILED(platform::InvokeByName(script.Get(), method, args, result))) {
        KX_ASSERT_FAILED_MSG(message);
        return E_FAIL;
    }
    return S_OK;
}

// Having no parent is a success here, so a caller must test the returned pointer and not just the
// result.
HRESULT CKXCoHTMLChart::GetParent(IKXAutomation** parent) {
    if (!parent) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *parent = nullptr;
    return S_OK;
}

// Shares GetParent's answer, a null object with S_OK, whatever type and name are asked for.
HRESULT CKXCoHTMLChart::GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation** child) {
    return GetParent(child);
}

// The VARIANT is left unwritten, so it keeps what the caller put in it.
HRESULT CKXCoHTMLChart::GetChildNames(AUTO_OBJECTTYPE, VARIANT* names) { return names ? S_OK : E_POINTER; }

// The names that lead to the script match in any case, but ObjType must be spelled exactly:
// "objtype" ends in OLE_E_WRONGCOMPOBJ. The argument count passed in is not used; ReadShorts goes
// by the array itself.
HRESULT CKXCoHTMLChart::GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t /*auxCount*/,
                                    VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    const std::u16string property = name.Text();
    if (platform::EqualsNoCase(property, u"GetChartName")) return CallChart(u"GetChartName", {}, value);
    if (platform::EqualsNoCase(property, u"GetCategoryCount"))
        return CallChart(u"GetCategoryCount", {}, value);
    if (platform::EqualsNoCase(property, u"GetSeriesCount")) {
        int16_t category = 0;
        if (const HRESULT hr = ReadShorts(auxParams, 1, &category); FAILED(hr)) return hr;
        return CallChart(u"GetSeriesCount", {category}, value);
    }
    if (platform::EqualsNoCase(property, u"GetChartTooltip")) {
        // Both numbers keep their order: an array of 1 and 4 calls GetChartTooltip with 1, 4.
        int16_t point[2] = {};
        if (const HRESULT hr = ReadShorts(auxParams, 2, point); FAILED(hr)) return hr;
        return CallChart(u"GetChartTooltip", {point[0], point[1]}, value);
    }
    if (property == u"ObjType") {
        *value = VARIANT(int32_t{OBJTYPE_CHARTCONTROL});
        return S_OK;
    }
    return OLE_E_WRONGCOMPOBJ;
}

HRESULT CKXCoHTMLChart::GetAllProperties(VARIANT* properties) {
    // GetSeriesCount and GetChartTooltip are left out because they need arguments, and the loop
    // below passes none.
    constexpr std::array<std::u16string_view, 3> kNames = {u"GetChartName", u"GetCategoryCount", u"ObjType"};
    std::array<VARIANT, kNames.size()> values;
    // Each property runs the chart's script, which may let go of the chart.
    const platform::CallHold self(this);
    for (size_t i = 0; i < kNames.size(); ++i) {
        // One failing property fails the whole call. The values are gathered before the table is
        // built, so the caller never receives a half-filled one.
        if (const HRESULT hr = GetProperty(BSTR(kNames[i]), VARIANT(), 0, &values[i]); FAILED(hr)) {
            KX_ASSERT_FAILED_MSG(u"Error when calling GetProperty method.");
            return hr;
        }
    }
    if (!properties) return E_POINTER;
    // Three rows of two columns, both counted from 0: the name is in column 0 and its value in
    // column 1, so ObjType's value is at (2, 1).
    SAFEARRAY table(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(kNames.size()), 0},
                    SAFEARRAYBOUND{2, 0});
    for (size_t i = 0; i < kNames.size(); ++i) {
        const int32_t row = static_cast<int32_t>(i);
        (void)table.PutElement({row, 0}, VARIANT(BSTR(kNames[i])));
        (void)table.PutElement({row, 1}, values[i]);
    }
    *properties = VARIANT(std::move(table));
    return S_OK;
}

// The result argument is not written; the HRESULT is the whole answer to a drill-down.
HRESULT CKXCoHTMLChart::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* /*result*/) {
    if (request != REQID_CHARTDRILLDOWN) {
        KX_ASSERT_FAILED_MSG(u"The chart handles only the drill-down request.");
        return OLE_E_STATIC;
    }
    int16_t point[2] = {};
    if (const HRESULT hr = ReadShorts(param, 2, point); FAILED(hr)) return hr;
    return CallChart(u"ChartDrilldown", {point[0], point[1]}, nullptr);
}

// Stays 0, as failures are told by the HRESULT of the failing call and not remembered.
HRESULT CKXCoHTMLChart::GetLastErrorCode(int16_t* code) {
    if (!code) return E_POINTER;
    *code = 0;
    return S_OK;
}

HRESULT CKXCoHTMLChart::GetLastErrorText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = BSTR();
    return S_OK;
}
