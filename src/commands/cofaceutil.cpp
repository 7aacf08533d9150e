/*
 * Converts between the arrays of scripts and test tools and the plain values the faces work with,
 * and passes notices to the application. Results are built in a local array or list and handed
 * over complete, so a failure midway leaves no half-filled output. The calls into the application
 * are skipped when there is none.
 */
#include "commands/cofaceutil.h"

#include "foundation/ccf/ccfdbgp.h"
#include "platform/com/call_hold.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/enum_variant.h"
#include "platform/com/safearray.h"

namespace commands {

bool GetRequestStrings(const VARIANT& param, size_t count, std::vector<std::u16string>* texts) {
    texts->clear();
    const SAFEARRAY* array = param.parray();
    if (param.vt() != (VT_ARRAY | VT_VARIANT) || !array || array->Dimensions() != 1) return false;
    int32_t lower = 0;
    int32_t upper = -1;
    array->GetLBound(1, &lower);
    array->GetUBound(1, &upper);
    // The bounds are widened to 64 bits before the subtraction so that extreme values cannot
    // overflow. Bounds 1 and 2 give 2 - 1 + 1 = 2 elements, enough for a count of 2; elements
    // beyond the count are ignored.
    if (static_cast<int64_t>(upper) - lower + 1 < static_cast<int64_t>(count)) return false;
    for (size_t i = 0; i < count; ++i) {
        VARIANT element;
        // Indexes run from the array's own lower bound, which need not be 0. One element of
        // another type empties the list again.
        if (FAILED(array->GetElement({lower + static_cast<int32_t>(i)}, &element)) ||
            element.vt() != VT_BSTR) {
            texts->clear();
            return false;
        }
        texts->push_back(element.bstrVal().Text());
    }
    return true;
}

HRESULT ScriptArrayToSafeArray(const VARIANT& answer, std::u16string_view wrongTypeMessage, VARIANT* value) {
    value->Clear();
    if (answer.vt() == VT_EMPTY) return S_OK;
    if (answer.vt() != VT_DISPATCH || !answer.pdispVal()) {
        KX_ASSERT_FAILED_MSG(std::u16string(wrongTypeMessage));
        return E_FAIL;
    }
    VARIANT enumerator;
    // DISPID_NEWENUM is what a for-each loop asks for. If the object does not answer it, the
    // object itself is tried as the enumerator.
    HRESULT hr =
        platform::InvokeById(answer.pdispVal(), DISPID_NEWENUM, {}, &enumerator, DISPATCH_PROPERTYGET);
    if (FAILED(hr)) VariantChangeType(&enumerator, answer, VT_UNKNOWN);
    IUnknown* unknown = enumerator.vt() == VT_DISPATCH ? enumerator.pdispVal() : enumerator.punkVal();
    if (!unknown) return E_FAIL;
    platform::ComPtr<IEnumVARIANT> items;
    hr = platform::QueryInterfaceTo(unknown, &items);
    if (FAILED(hr)) return hr;

    // The array needs its size up front, so a first pass only counts and Reset rewinds for the
    // second. That one stops at the count even if the enumerator now yields more, which keeps the
    // indexes within bounds.
    uint32_t count = 0;
    for (VARIANT item; items->Next(1, &item, nullptr) == S_OK; item.Clear())
        ++count;
    items->Reset();
    SAFEARRAY list(VT_VARIANT, count);
    uint32_t filled = 0;
    for (VARIANT item; filled < count && items->Next(1, &item, nullptr) == S_OK; item.Clear()) {
        list.PutElement({static_cast<int32_t>(filled++)}, item);
    }
    KX_ASSERT(filled == count);
    *value = VARIANT(std::move(list));
    return S_OK;
}

HRESULT GetAllAutomationProperties(IKXAutomation* object, std::initializer_list<std::u16string_view> names,
                                   VARIANT* properties) {
    if (!properties) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    // Each property may run the object's page script, which may let go of the object.
    const platform::CallHold hold(object);
    // One row for each name: six names make a 6 by 2 table, name in column 0 and value in column
    // 1.
    SAFEARRAY table(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(names.size()), 0}, SAFEARRAYBOUND{2, 0});
    int32_t row = 0;
    for (std::u16string_view name : names) {
        VARIANT value;
        const HRESULT hr = object->GetProperty(BSTR(name), VARIANT(), 0, &value);
        if (FAILED(hr)) {
            KX_ASSERT_FAILED_MSG(u"Error when calling GetProperty method.");
            return hr;
        }
        table.PutElement({row, 0}, VARIANT(BSTR(name)));
        table.PutElement({row, 1}, value);
        ++row;
    }
    *properties = VARIANT(std::move(table));
    return S_OK;
}

void FireRecorderEventIfRecording(IKXApp* application, AUTO_REQID request, IKXAutomation* object,
                                  AUTO_OBJECTTYPE type, IKXPropertySet* input) {
    if (!application) return;
    VARIANT_BOOL recording = VARIANT_FALSE;
    if (SUCCEEDED(application->IsRecording(&recording)) && recording == VARIANT_TRUE) {
        (void)application->FireRecorderEvent(request, object, type, input);
    }
}

HRESULT GetApplicationAutomation(IKXApp* application, IKXAutomation** parent) {
    if (!application) return E_FAIL;
    platform::ComPtr<IKXAutomation> automation;
    const HRESULT hr = platform::QueryInterfaceTo(application, &automation);
    // Detach passes the reference on to the caller, who must release it; on failure the caller's
    // pointer is not written.
    if (SUCCEEDED(hr)) *parent = automation.Detach();
    return hr;
}

AutoRequestTimer::AutoRequestTimer(IKXApp* application) : application_(application) {
    if (application_.Get()) application_->NotifyTimer(0);
}

AutoRequestTimer::~AutoRequestTimer() {
    if (application_.Get()) application_->NotifyTimer(1);
}

}  // namespace commands
