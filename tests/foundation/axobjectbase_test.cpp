/*
 * Checks the error list and the script face of CKXAxObjectBase against a fake application that
 * supplies texts and records alerts. Errors enter through calls such as AddErrorMsg, SetStatus or
 * CopyErrors, stand newest first unless appended, and leave through ProcessError, which shows one
 * alert and empties the list. TestObject opens inherited members to the tests and makes a
 * RecordingFace on demand, which writes its binding and unbinding into a FaceLog owned by the
 * test. Objects and faces are given plain pointers to the application and the log, so both are
 * declared first and destroyed last.
 */
#include "foundation/axobjectbase.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "support/assert_recorder.h"
#include "support/fake_object_host.h"
#include "support/trace_capture.h"

namespace {

using FakeApp = testsupport::FakeObjectBaseHost;

// A face that records how its client object binds and unbinds it.
struct FaceLog {
    // Init sets this and Detach clears it, so null after a successful binding means that the face
    // was told to let its object go.
    CKXAxObjectBase* boundTo = nullptr;
    IAxObjectBaseHost* application = nullptr;
    int inits = 0;
    int detaches = 0;
    // Init records its arguments before it returns this value, so even a refused binding leaves
    // boundTo set until Detach runs.
    HRESULT initResult = S_OK;
};

// Keeps nothing but the log pointer, so the log must outlive the last reference to the face. In
// return a test can still read what happened after the object is gone.
class RecordingFace final : public platform::ComObject<RecordingFace, IKXCoObjectInternal> {
public:
    explicit RecordingFace(FaceLog* log) : log_(log) {}
    HRESULT Init(CKXAxObjectBase* clientObject, IAxObjectBaseHost* application) override {
        ++log_->inits;
        log_->boundTo = clientObject;
        log_->application = application;
        return log_->initResult;
    }
    HRESULT Detach() override {
        ++log_->detaches;
        log_->boundTo = nullptr;
        return S_OK;
    }
    HRESULT AddChild(AUTO_OBJECTTYPE, const BSTR&, IDispatch*) override { return S_OK; }
    HRESULT RemoveChild(AUTO_OBJECTTYPE, const BSTR&) override { return S_OK; }

private:
    FaceLog* log_;
};

class TestObject : public CKXAxObjectBase {
public:
    // Without a log CreateCOMObject fails, which suits the tests that need no face and the one
    // that wants a failing creation.
    explicit TestObject(IAxObjectBaseHost* app, FaceLog* log = nullptr) : CKXAxObjectBase(app), log_(log) {}

    // Writes the inherited field directly, so nothing derived from the old name is refreshed.
    void SetName(std::u16string name) { m_name = std::move(name); }
    void Suppress(int count) { m_suppressErrorCount = count; }
    // Counts attempts, failed ones included, because the increment comes before the check for a
    // log.
    int creations = 0;

protected:
    // GetCOMObject calls this while the object has no face. On success the caller receives one
    // reference, since Detach hands it over without a release.
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        ++creations;
        if (!log_) return E_OUTOFMEMORY;  // makes no face
        platform::ComPtr<RecordingFace> created;
        const HRESULT hr = platform::CreateComObject(&created, log_);
        *face = created.Detach();
        return hr;
    }

private:
    FaceLog* log_;
};

using Errors = std::vector<std::pair<std::u16string, std::u16string>>;

// Index 0 is the front of the list, so the pairs come out in the order in which ProcessError
// numbers them.
Errors ListOf(const CKXAxObjectBase& object) {
    Errors errors;
    for (size_t i = 0; i < object.GetErrorCount(); ++i)
        errors.emplace_back(object.GetErrorCode(static_cast<int>(i)),
                            object.GetErrorMsg(static_cast<int>(i)));
    return errors;
}

class ObjectBaseTest : public ::testing::Test {
protected:
    ObjectBaseTest() {
        app.texts = {{u"A", u"A failed"},
                     {u"B", u"B failed"},
                     {u"C", u"C failed"},
                     {u"8126615", u"Your session has expired"},
                     {u"Required", u"Field %1 is required (%1)"},
                     {u"LocaleErrFormattedToString", u"Invalid number"},
                     {u"Empty", u""},
                     {u"Blank", u""}};
    }

    FakeApp app;
    // Declared after app because it takes its address: members are built in this order and
    // destroyed in reverse.
    TestObject object{&app};
};

TEST_F(ObjectBaseTest, ShowsPendingErrorsNewestFirstAndClearsThem) {
    struct Case {
        std::vector<std::u16string> codes;  // added with AddErrorMsg, in this order
        std::u16string shown;               // empty: nothing is shown
    };
    // Insertion at the front explains the numbers: adding A and then B gives the list B, A, shown
    // as 1 and 2. A lone entry has no number. In the fourth case the list is B, A, 8126615, C, so
    // the session error is found in third place.
    const Case cases[] = {
        {{u"A", u"B"}, u"[1] B failed\n[2] A failed\n"},
        {{u"A"}, u"A failed\n"},
        {{u"8126615"}, u"Your session has expired"},
        // The session error is shown alone, whatever comes before or after it.
        {{u"C", u"8126615", u"A", u"B"}, u"Your session has expired"},
        {{u"Unknown code"}, u"Unknown code\n"},
        {{}, u""},
    };
    // One object serves all cases, so the count check at the end of a round also confirms an empty
    // list for the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.shown));
        app.alerts.clear();
        for (const std::u16string& code : c.codes)
            EXPECT_TRUE(object.AddErrorMsg(code, u""));
        object.ProcessError();
        if (c.shown.empty()) {
            EXPECT_TRUE(app.alerts.empty());
        } else {
            // Stops the test on a wrong count, because the checks below index the first alert.
            ASSERT_EQ(app.alerts.size(), 1u);
            EXPECT_EQ(app.alerts[0].first, c.shown);
            EXPECT_EQ(app.alerts[0].second, 0);
        }
        EXPECT_EQ(object.GetErrorCount(), 0u);
    }
}

TEST_F(ObjectBaseTest, WritesTheShownMessageToTheTraceAsLiteralText) {
    testsupport::TraceCapture trace;
    // AddError stores this text as given. A trace that used it as a format string would try to
    // expand %s instead of writing it out.
    object.AddError(u"X", u"100%s done", false);
    object.ProcessError();
    EXPECT_EQ(trace.CountLinesEndingWith("100%s done\n"), 1);
}

TEST_F(ObjectBaseTest, AMessageWithoutTextIsReportedInsteadOfShown) {
    testsupport::AssertRecorder asserts;
    object.AddError(u"Empty", u"", false);
    // The list counts as processed although no alert appears: the entry is dropped, so a later
    // call does not meet it again.
    object.ProcessError();
    EXPECT_TRUE(app.alerts.empty());
    EXPECT_TRUE(asserts.Saw("Failed to retrieve error msg!"));
    EXPECT_EQ(object.GetErrorCount(), 0u);
}

TEST_F(ObjectBaseTest, StatusAndErrorOperationsBuildTheList) {
    struct Case {
        const char* name;
        Errors before;
        // A plain function pointer is enough because the lambdas capture nothing; the object comes
        // in as the argument.
        void (*act)(CKXAxObjectBase&);
        Errors after;
    };
    // The meaning of OK depends on the call and the state. SetStatus takes it as success and
    // empties the list; AddErrorMsg ignores it on an empty list but inserts it into a filled one,
    // where the code doubles as the text because the fixture has none for it.
    const Case cases[] = {
        {"SetStatus OK empties the list",
         {{u"A", u"A failed"}},
         [](CKXAxObjectBase& o) { EXPECT_TRUE(o.SetStatus(u"OK", u"")); },
         {}},
        {"SetStatus replaces the list",
         {{u"A", u"A failed"}},
         [](CKXAxObjectBase& o) { EXPECT_TRUE(o.SetStatus(u"B", u"")); },
         {{u"B", u"B failed"}}},
        {"AddErrorMsg OK on an empty list adds nothing",
         {},
         [](CKXAxObjectBase& o) { EXPECT_TRUE(o.AddErrorMsg(u"OK", u"")); },
         {}},
        {"AddErrorMsg OK on a list inserts it",
         {{u"A", u"A failed"}},
         [](CKXAxObjectBase& o) { EXPECT_TRUE(o.AddErrorMsg(u"OK", u"")); },
         {{u"OK", u"OK"}, {u"A", u"A failed"}}},
        {"an empty code is refused",
         {{u"A", u"A failed"}},
         [](CKXAxObjectBase& o) { EXPECT_FALSE(o.AddErrorMsg(u"", u"x") || o.AddError(u"", u"x", true)); },
         {{u"A", u"A failed"}}},
        {"AddError appends or inserts",
         {{u"A", u"A failed"}},
         [](CKXAxObjectBase& o) {
             // Starting from A, the append gives A, B and the insertion then gives C, A, B.
             o.AddError(u"B", u"last", true);
             o.AddError(u"C", u"first", false);
         },
         {{u"C", u"first"}, {u"A", u"A failed"}, {u"B", u"last"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        object.ClearErrors();
        // Appending keeps the written order of the starting list; inserting would turn it round.
        for (const auto& [code, text] : c.before)
            object.AddError(code, text, true);
        c.act(object);
        EXPECT_EQ(ListOf(object), c.after);
    }
}

TEST_F(ObjectBaseTest, FormatsErrorTextsFromTheLocale) {
    struct Case {
        std::u16string code;
        std::u16string parameter;
        std::u16string text;
    };
    // A parameter replaces both %1 markers, and an empty one leaves them standing.
    // LocaleErrFormattedToString has no marker, yet its parameter is put in front in quotes. A
    // code without a text comes back as itself.
    const Case cases[] = {
        {u"A", u"", u"A failed"},
        {u"A", u"ignored", u"A failed"},
        {u"Required", u"Name", u"Field Name is required (Name)"},
        {u"Required", u"", u"Field %1 is required (%1)"},
        {u"Required", u"%1", u"Field %1 is required (%1)"},  // the parameter is not searched again
        {u"LocaleErrFormattedToString", u"12x", u"\"12x\": Invalid number"},
        {u"NoSuchText", u"p", u"NoSuchText"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(object.FormatErrorText(c.code, c.parameter), c.text) << platform::ToUtf8(c.code);

    // Without a locale the application still gives its own texts of its own messages, and a code it has
    // none for shows as itself: never an empty message.
    testsupport::AssertRecorder asserts;
    app.hasLocale = false;
    EXPECT_EQ(object.FormatErrorText(u"A", u""), u"A failed");
    app.lookupFails = true;
    EXPECT_EQ(object.FormatErrorText(u"A", u""), u"A");
    EXPECT_EQ(asserts.count(), 0u);

    // With a locale present the failed lookup raises an assertion, although the result is the same
    // code as before; without a locale it passed silently.
    app.hasLocale = true;
    EXPECT_EQ(object.FormatErrorText(u"A", u""), u"A");
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(ObjectBaseTest, ReadsEntriesByIndexAndCopiesLists) {
    object.AddErrorMsg(u"A", u"");
    object.AddErrorMsg(u"B", u"");
    EXPECT_EQ(object.GetErrorCode(0), u"B");
    EXPECT_EQ(object.GetErrorMsg(1), u"A failed");
    // The list holds two entries, so 2 is the first index past the end. Bad indices give empty
    // strings, not a failure.
    for (int index : {-1, 2, 1000}) {
        EXPECT_EQ(object.GetErrorCode(index), u"");
        EXPECT_EQ(object.GetErrorMsg(index), u"");
    }

    // The stale entry shows that copying replaces the old list instead of adding to it. A null
    // source counts as an empty list.
    TestObject other(&app);
    other.AddError(u"C", u"stale", true);
    EXPECT_TRUE(other.CopyErrors(&object));
    EXPECT_EQ(ListOf(other), ListOf(object));
    EXPECT_TRUE(other.CopyErrors(nullptr));
    EXPECT_EQ(other.GetErrorCount(), 0u);
    EXPECT_TRUE(object.CopyErrors(&object));  // copying onto itself keeps the list
    EXPECT_EQ(object.GetErrorCount(), 2u);
}

TEST_F(ObjectBaseTest, ASuppressedListDoesNotChangeAndShowsNothing) {
    object.AddErrorMsg(u"A", u"");
    // While suppressed, the changing calls still report success, even for the empty code that is
    // refused otherwise, so callers carry on as if the error had been taken.
    object.Suppress(1);
    EXPECT_TRUE(object.AddErrorMsg(u"B", u""));
    EXPECT_TRUE(object.AddErrorMsg(u"", u""));
    EXPECT_TRUE(object.AddError(u"B", u"x", true));
    EXPECT_TRUE(object.SetStatus(u"OK", u""));
    object.InsertError(u"C", u"");
    object.ClearErrors();
    // This list is empty, so a copy that went through would remove the entry A.
    TestObject other(&app);
    EXPECT_TRUE(object.CopyErrors(&other));
    object.ProcessError();
    EXPECT_TRUE(app.alerts.empty());
    EXPECT_EQ(ListOf(object), (Errors{{u"A", u"A failed"}}));
    EXPECT_EQ(object.FormatErrorText(u"B", u""), u"B failed");

    // Suppression holds the old entry back without dropping it: once the count is zero, A is
    // shown.
    object.Suppress(0);
    object.ProcessError();
    EXPECT_EQ(app.alerts.size(), 1u);
}

TEST_F(ObjectBaseTest, EscapesTheNameForScriptOnceAndKeepsIt) {
    object.SetName(u"Account \"Key\" Applet");
    EXPECT_EQ(object.GetJSEscapedName(), u"Account \\\"Key\\\" Applet");
    // The escaped form was stored by the first GetJSEscapedName call, so it keeps the old name
    // while GetName returns the new one.
    object.SetName(u"Renamed");
    EXPECT_EQ(object.GetJSEscapedName(), u"Account \\\"Key\\\" Applet");
    EXPECT_EQ(object.GetName(), u"Renamed");
}

TEST(ObjectBaseFace, IsCreatedOnceBoundAndDetachedWhenTheObjectDies) {
    FakeApp app;
    FaceLog log;
    // Lives outside the inner block, so this reference is still held when the object is destroyed.
    platform::ComPtr<IKXCoObjectInternal> kept;
    {
        TestObject object(&app, &log);
        platform::ComPtr<IKXCoObjectInternal> first;
        platform::ComPtr<IKXCoObjectInternal> second;
        ASSERT_EQ(object.GetCOMObject(first.Receive()), S_OK);
        ASSERT_EQ(object.GetCOMObject(second.Receive()), S_OK);
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(object.creations, 1);
        EXPECT_EQ(log.inits, 1);
        EXPECT_EQ(log.boundTo, &object);
        EXPECT_EQ(log.application, &app);
        kept = first;  // script keeps the face
    }
    EXPECT_EQ(log.detaches, 1);
    EXPECT_EQ(log.boundTo, nullptr);
    // Two is the reference in kept plus the one just added, which proves that the object and both
    // inner pointers have given theirs back. The Release below restores the balance.
    EXPECT_EQ(kept->AddRef(), 2u);  // the face outlives its object
    kept->Release();
}

TEST(ObjectBaseFace, AFailedCreationIsPassedOnAndTriedAgain) {
    testsupport::AssertRecorder asserts;
    FakeApp app;
    TestObject object(&app);
    // A non-null start value makes the null check below meaningful: the failing call itself must
    // clear the output. The pointer is not followed.
    IKXCoObjectInternal* face = reinterpret_cast<IKXCoObjectInternal*>(0x10);
    EXPECT_EQ(object.GetCOMObject(&face), E_OUTOFMEMORY);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(asserts.count(), 1u);  // the failed creation
    // A failure is not remembered, so the second request runs the creation again and the counter
    // reaches two.
    EXPECT_EQ(object.GetCOMObject(&face), E_OUTOFMEMORY);
    EXPECT_EQ(object.creations, 2);
    EXPECT_EQ(object.GetCOMObject(nullptr), E_POINTER);
    // Two failed creations and the null output pointer make three.
    EXPECT_EQ(asserts.count(), 3u);
}

// A client object whose face is made by the face class's installed creator.
constexpr CLSID kFaceClass = platform::MakeGuid("{5C7E1F3A-2B4D-4E6F-8A9B-0C1D2E3F4A5B}");

class FactoryObject final : public CKXAxObjectBase {
public:
    using CKXAxObjectBase::CKXAxObjectBase;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        // The class id is the link between this object and a creator installed elsewhere; with
        // none installed the call gives REGDB_E_CLASSNOTREG.
        return CreateScriptFace(kFaceClass, face);
    }
};

TEST(ObjectBaseFace, TheInstalledCreatorOfTheFaceClassMakesTheFaceAndABindingFailureKeepsNone) {
    testsupport::AssertRecorder asserts;
    FakeApp app;
    FaceLog log;
    FactoryObject object(&app);
    platform::ComPtr<IKXCoObjectInternal> face;
    EXPECT_EQ(object.GetCOMObject(face.Receive()), REGDB_E_CLASSNOTREG);
    {
        // The creator is in force for this block alone. QueryInterface takes the caller's
        // reference before the local pointer drops its own, so the face survives the return.
        ScopedScriptFaceCreator creator(kFaceClass, [&log](const IID& iid, void** made) {
            platform::ComPtr<RecordingFace> created;
            const HRESULT hr = platform::CreateComObject(&created, &log);
            return FAILED(hr) ? hr : created->QueryInterface(iid, made);
        });
        // A face that refuses its object is let go again, detached.
        log.initResult = E_INVALIDARG;
        EXPECT_EQ(object.GetCOMObject(face.Receive()), E_INVALIDARG);
        EXPECT_EQ(face.Get(), nullptr);
        EXPECT_EQ(log.detaches, 1);

        log.initResult = S_OK;
        // The refused face was not kept, so this call makes and binds a fresh one.
        EXPECT_EQ(object.GetCOMObject(face.Receive()), S_OK);
        EXPECT_EQ(log.boundTo, &object);
    }
    // Without the creator no new face is made; the one made stays the object's.
    FactoryObject other(&app);
    platform::ComPtr<IKXCoObjectInternal> none;
    EXPECT_EQ(other.GetCOMObject(none.Receive()), REGDB_E_CLASSNOTREG);
    platform::ComPtr<IKXCoObjectInternal> again;
    EXPECT_EQ(object.GetCOMObject(again.Receive()), S_OK);
    EXPECT_EQ(again.Get(), face.Get());
    // One report for each failed request: two without a creator and one refused binding.
    EXPECT_EQ(asserts.count(), 3u);
}

}  // namespace
