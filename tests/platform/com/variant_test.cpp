/*
 * Pins down the value types that COM calls pass around: GUIDs, BSTRs, VARIANTs and SAFEARRAYs. The
 * conversion tests run a table of sources and target types through VariantChangeType and also
 * check that a failure leaves the destination alone. The remaining tests follow ownership, with
 * object references counted by an AddRef and Release probe and arrays copied or moved into a
 * VARIANT. Array bounds, index errors and sizes that cannot be represented come last.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base/text.h"
#include "platform/com/guid.h"
#include "platform/com/safearray.h"
#include "platform/com/script_object.h"

namespace platform {
namespace {

TEST(Guid, ParsesFormatsAndCompares) {
    constexpr GUID kId = MakeGuid("{90A9CC02-8DCE-4F09-8E63-6D7F6AB4F960}");
    // MakeGuid has to work at compile time for these to build. The bytes of Data4 stand in the
    // order of the text, from 8E to 60.
    static_assert(kId.Data1 == 0x90A9CC02 && kId.Data2 == 0x8DCE && kId.Data3 == 0x4F09);
    static_assert(kId.Data4[0] == 0x8E && kId.Data4[7] == 0x60);
    EXPECT_EQ(FormatGuid(kId), u"{90A9CC02-8DCE-4F09-8E63-6D7F6AB4F960}");
    // Parsing takes lower-case digits, while formatting above writes upper-case ones.
    EXPECT_EQ(ParseGuid(u"{90a9cc02-8dce-4f09-8e63-6d7f6ab4f960}"), kId);

    // In turn: no text, no braces, one digit short, a plus sign in place of a dash, and a G that
    // is no hex digit.
    for (std::u16string_view bad :
         {u"", u"90A9CC02-8DCE-4F09-8E63-6D7F6AB4F960", u"{90A9CC02-8DCE-4F09-8E63-6D7F6AB4F96}",
          u"{90A9CC02-8DCE-4F09-8E63+6D7F6AB4F960}", u"{90A9CC0G-8DCE-4F09-8E63-6D7F6AB4F960}"}) {
        EXPECT_FALSE(ParseGuid(bad)) << ToUtf8(bad);
    }

    // Differs from kId in the last digit only, so the ordering has to look as far as the final
    // byte.
    constexpr GUID kOther = MakeGuid("{90A9CC02-8DCE-4F09-8E63-6D7F6AB4F961}");
    EXPECT_NE(kId, kOther);
    EXPECT_LT(kId, kOther);
    // kId goes in twice, and hash and equality together must reduce the three entries to two.
    std::unordered_set<GUID> set{kId, kOther, kId};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Bstr, TellsNullFromEmptyOnlyWhenAsked) {
    const BSTR null;
    const BSTR empty(u"");
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(null, empty);  // counted as empty everywhere else
    EXPECT_EQ(null.Text(), u"");
    // A null character pointer is accepted and gives a null BSTR, not an empty one.
    EXPECT_TRUE(BSTR(static_cast<const char16_t*>(nullptr)).IsNull());
    EXPECT_EQ(BSTR(u"abc").Length(), 3u);
}

// The conversions that dispatch and the system's own code make, with the texts pinned.
TEST(VariantChangeType, ConvertsWhatTheSystemConverts) {
    // value is compared only when expected is a success. The failing rows leave it empty.
    struct Case {
        const char* what;
        VARIANT source;
        VARTYPE to;
        HRESULT expected;
        VARIANT value;
    };
    // VARIANT_TRUE is -1, so true becomes the text \"-1\" and the integer -1. Halves round to the
    // even neighbour: 2.5 gives 2 and 3.5 gives 4. Doubles are written with at most 15 significant
    // digits, which is why 0.1 stays short and a third ends after fifteen threes.
    const Case cases[] = {
        {"I4 to text", VARIANT(-42), VT_BSTR, S_OK, VARIANT(u"-42")},
        {"UI4 to text", VARIANT(4294967295u), VT_BSTR, S_OK, VARIANT(u"4294967295")},
        {"true to text", VARIANT(VARIANT_TRUE), VT_BSTR, S_OK, VARIANT(u"-1")},
        {"false to text", VARIANT(VARIANT_FALSE), VT_BSTR, S_OK, VARIANT(u"0")},
        {"R8 to text", VARIANT(0.1), VT_BSTR, S_OK, VARIANT(u"0.1")},
        {"R8 fraction", VARIANT(-1234.5), VT_BSTR, S_OK, VARIANT(u"-1234.5")},
        {"R8 15 digits", VARIANT(1.0 / 3), VT_BSTR, S_OK, VARIANT(u"0.333333333333333")},
        {"R8 large", VARIANT(1e20), VT_BSTR, S_OK, VARIANT(u"1E+20")},
        {"R8 small", VARIANT(0.00001), VT_BSTR, S_OK, VARIANT(u"1E-05")},
        {"R8 negative zero", VARIANT(-0.0), VT_BSTR, S_OK, VARIANT(u"0")},
        {"empty to text", VARIANT(), VT_BSTR, S_OK, VARIANT(u"")},
        {"null to text", VARIANT::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, VARIANT()},
        {"text to I4", VARIANT(u" -17 "), VT_I4, S_OK, VARIANT(-17)},
        {"text to I2 rounds", VARIANT(u"2.5"), VT_I2, S_OK, VARIANT(int16_t{2})},
        {"R8 to I4 rounds half to even", VARIANT(3.5), VT_I4, S_OK, VARIANT(4)},
        {"I4 to I2 overflows", VARIANT(40000), VT_I2, DISP_E_OVERFLOW, VARIANT()},
        {"negative to UI4 overflows", VARIANT(-1), VT_UI4, DISP_E_OVERFLOW, VARIANT()},
        {"word to I4", VARIANT(u"ten"), VT_I4, DISP_E_TYPEMISMATCH, VARIANT()},
        {"true to I4", VARIANT(VARIANT_TRUE), VT_I4, S_OK, VARIANT(-1)},
        {"text true to BOOL", VARIANT(u"TRUE"), VT_BOOL, S_OK, VARIANT(VARIANT_TRUE)},
        {"text 0 to BOOL", VARIANT(u"0"), VT_BOOL, S_OK, VARIANT(VARIANT_FALSE)},
        {"I4 1 to BOOL", VARIANT(1), VT_BOOL, S_OK, VARIANT(VARIANT_TRUE)},
        {"text to R8", VARIANT(u"1e3"), VT_R8, S_OK, VARIANT(1000.0)},
        {"error to text", VARIANT::Missing(), VT_BSTR, DISP_E_TYPEMISMATCH, VARIANT()},
        {"array to text", VARIANT(SAFEARRAY(VT_BSTR, 1)), VT_BSTR, DISP_E_TYPEMISMATCH, VARIANT()},
        {"anything to empty", VARIANT(5), VT_EMPTY, S_OK, VARIANT()},
    };
    for (const Case& c : cases) {
        // Starts with a text that a failed conversion must leave in place.
        VARIANT result(u"unchanged");
        EXPECT_EQ(VariantChangeType(&result, c.source, c.to), c.expected) << c.what;
        if (FAILED(c.expected)) {
            EXPECT_EQ(result.bstrVal(), u"unchanged") << c.what;
            continue;
        }
        // The type is checked first, because the comparison below goes through text and could not
        // tell the integer 4 from the double 4.0. Text serves as the common form, so the loop
        // needs no separate read for each type.
        ASSERT_EQ(result.vt(), c.value.vt()) << c.what;
        VARIANT resultText;
        VARIANT expectedText;
        ASSERT_EQ(VariantChangeType(&resultText, result, VT_BSTR), S_OK);
        ASSERT_EQ(VariantChangeType(&expectedText, c.value, VT_BSTR), S_OK);
        EXPECT_EQ(resultText.bstrVal(), expectedText.bstrVal()) << c.what;
    }
}

TEST(VariantChangeType, ConvertsInPlaceAndThroughReferences) {
    VARIANT value(7);
    // Source and destination are the same VARIANT, so the 7 has to be read before the result
    // overwrites it.
    ASSERT_EQ(VariantChangeType(&value, value, VT_BSTR), S_OK);
    EXPECT_EQ(value.bstrVal(), u"7");

    VARIANT target(2.5);
    VARIANT_BOOL flag = VARIANT_TRUE;
    VARIANT text;
    // The VARIANT holds only an address, and the conversion reads the value behind it. The second
    // call does the same with a flag, where VARIANT_TRUE gives -1.
    ASSERT_EQ(VariantChangeType(&text, VARIANT::ByRef(&target), VT_BSTR), S_OK);
    EXPECT_EQ(text.bstrVal(), u"2.5");
    ASSERT_EQ(VariantChangeType(&text, VARIANT::ByRef(&flag), VT_I4), S_OK);
    EXPECT_EQ(text.lVal(), -1);
}

TEST(Variant, CopiesOwnTheirObjectReferences) {
    ComPtr<ScriptObject> object = ScriptObject::Create();
    VARIANT holder(static_cast<IDispatch*>(object.Get()));
    EXPECT_EQ(object->AddRef(), 3u);  // this pointer, the VARIANT, and the probe
    object->Release();
    {
        VARIANT copy = holder;
        // The holders are object, holder and copy, and the probe is the fourth.
        EXPECT_EQ(object->AddRef(), 4u);
        object->Release();
        // A move hands the reference over without counting and leaves copy empty, so the end of
        // this scope releases it once.
        VARIANT moved = std::move(copy);
        EXPECT_EQ(copy.vt(), VT_EMPTY);
        EXPECT_EQ(moved.pdispVal(), object.Get());
    }
    holder.Clear();
    // Only object is left besides the probe, so both the scope's end and Clear gave their
    // references back.
    EXPECT_EQ(object->AddRef(), 2u);
    object->Release();

    // A typed read of another kind answers that kind's zero.
    EXPECT_EQ(VARIANT(u"5").lVal(), 0);
    EXPECT_TRUE(VARIANT(5).bstrVal().IsNull());
}

TEST(SafeArray, BstrArrayRoundTripsThroughAVariant) {
    // Includes an empty text and one with a letter outside ASCII, which must both survive the
    // trip.
    const std::u16string names[] = {u"Name", u"", u"Täst"};
    SAFEARRAY array(VT_BSTR, 3);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(array.PutElement({i}, VARIANT(BSTR(names[i]))), S_OK);
    const VARIANT holder(std::move(array));
    ASSERT_EQ(holder.vt(), VT_ARRAY | VT_BSTR);

    const VARIANT copy = holder;  // deep copy
    const SAFEARRAY* received = copy.parray();
    ASSERT_NE(received, nullptr);
    // A different address means that copy has an array of its own and does not share the one in
    // holder.
    EXPECT_NE(received, holder.parray());
    // Both start at -1, so that a lower bound of 0 is seen to have been written.
    int32_t lower = -1;
    int32_t upper = -1;
    ASSERT_EQ(received->GetLBound(1, &lower), S_OK);
    ASSERT_EQ(received->GetUBound(1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);
    // The upper bound is the last valid index, not the count, so the loop includes it: 0 to 2 for
    // three elements.
    for (int32_t i = lower; i <= upper; ++i) {
        VARIANT element;
        ASSERT_EQ(received->GetElement({i}, &element), S_OK);
        EXPECT_EQ(element.vt(), VT_BSTR);
        EXPECT_EQ(element.bstrVal(), names[i]);
    }
    VARIANT element;
    // Three ways to miss: an index one past the upper bound of 2, two indices for an array of one
    // dimension, and a second dimension that does not exist. Dimensions count from 1.
    EXPECT_EQ(received->GetElement({3}, &element), DISP_E_BADINDEX);
    EXPECT_EQ(received->GetElement({0, 0}, &element), DISP_E_BADINDEX);
    EXPECT_EQ(received->GetLBound(2, &lower), DISP_E_BADINDEX);
}

TEST(SafeArray, ToBstrArrayHoldsTheTextsInOrderFromIndexZero) {
    const std::vector<std::u16string> names = {u"Name", u"", u"Täst"};
    const VARIANT holder = platform::ToBstrArray(names);
    ASSERT_EQ(holder.vt(), VT_ARRAY | VT_BSTR);
    int32_t lower = -1;
    int32_t upper = -1;
    ASSERT_EQ(holder.parray()->GetLBound(1, &lower), S_OK);
    ASSERT_EQ(holder.parray()->GetUBound(1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);
    for (int32_t i = 0; i <= upper; ++i) {
        VARIANT element;
        ASSERT_EQ(holder.parray()->GetElement({i}, &element), S_OK);
        EXPECT_EQ(element.bstrVal(), names[static_cast<size_t>(i)]);
    }
    // No texts still give an array, one with no elements, so callers can use parray without a
    // special case.
    EXPECT_EQ(platform::ToBstrArray(std::vector<std::u16string>()).parray()->ElementCount(), 0u);
}

TEST(SafeArray, NameValueTableAndByteArray) {
    // The automation property table: (i, 0) the name, (i, 1) the value.
    SAFEARRAY table(VT_VARIANT, SAFEARRAYBOUND{2, 0}, SAFEARRAYBOUND{2, 0});
    ASSERT_EQ(table.PutElement({0, 0}, VARIANT(u"Name")), S_OK);
    ASSERT_EQ(table.PutElement({0, 1}, VARIANT(u"Account")), S_OK);
    ASSERT_EQ(table.PutElement({1, 0}, VARIANT(u"ObjType")), S_OK);
    ASSERT_EQ(table.PutElement({1, 1}, VARIANT(6)), S_OK);
    // A bound is written as count, then lowest index. Two rows from 0 end at row 1, so row 2 is
    // out of range.
    EXPECT_EQ(table.PutElement({2, 0}, VARIANT()), DISP_E_BADINDEX);
    VARIANT value;
    ASSERT_EQ(table.GetElement({1, 1}, &value), S_OK);
    EXPECT_EQ(value.vt(), VT_I4);
    EXPECT_EQ(value.lVal(), 6);
    ASSERT_EQ(table.GetElement({0, 1}, &value), S_OK);
    EXPECT_EQ(value.bstrVal(), u"Account");

    // Three elements with the lowest index 1, so the valid indices are 1 to 3 and index 3 is byte
    // 2 of the raw data.
    SAFEARRAY bytes(VT_UI1, 3, 1);
    ASSERT_EQ(bytes.PutElement({3}, VARIANT(uint8_t{0xFF})), S_OK);
    // A byte holds at most 255, so 300 is refused rather than cut down.
    EXPECT_EQ(bytes.PutElement({1}, VARIANT(300)), DISP_E_OVERFLOW);
    EXPECT_EQ(bytes.Bytes()[2], 0xFF);
    EXPECT_EQ(VARIANT(std::move(bytes)).vt(), VT_ARRAY | VT_UI1);

    // Doubles are not an element type this array takes, and the constructor reports that by
    // throwing.
    EXPECT_THROW(SAFEARRAY(VT_R8, 1), ComError);
    // Its last index must be a 32-bit number too; the lowest lower bound is fine.
    EXPECT_THROW(SAFEARRAY(VT_VARIANT, 2, INT32_MAX), ComError);
    // The second dimension would end at INT32_MAX - 1 + 3 - 1, which is INT32_MAX + 1. The first
    // is harmless, so each dimension has to be checked.
    EXPECT_THROW(SAFEARRAY(VT_VARIANT, SAFEARRAYBOUND{1, 0}, SAFEARRAYBOUND{3, INT32_MAX - 1}), ComError);
    // A single element at INT32_MAX is also the last one, so the index still fits.
    EXPECT_NO_THROW(SAFEARRAY(VT_VARIANT, 1, INT32_MAX));
    EXPECT_NO_THROW(SAFEARRAY(VT_VARIANT, 2, INT32_MIN));
}

}  // namespace
}  // namespace platform
