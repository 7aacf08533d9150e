/*
 * Runs a web engine inside the test process and talks to it the way a browser session would. The
 * fixture's constructor builds the sample application, installs it and starts the engine; signing
 * on then yields a cookie, and a Client carries that cookie and a request count from one exchange
 * to the next. Replies come back as decoded property sets, which the small lookup helpers take
 * apart. A failed exchange throws, while an error the engine reports is an ordinary reply whose
 * contents the test must check. SQL queries go straight to the application's store, past the HTTP
 * path.
 */
#include "sample_fixture.h"

#include <stdexcept>

#include "foundation/axutil.h"
#include "platform/base/text.h"
#include "platform/net/http.h"
#include "platform/net/url.h"
#include "support/sample_store.h"
#include "webengine/sample/sign_on.h"

namespace sample_test {

CKXAxPropertySet Set(std::u16string_view type, Properties properties) {
    CKXAxPropertySet set(type);
    for (const auto& [name, value] : properties)
        set.SetProperty(name, value);
    return set;
}

std::u16string Encoded(const CKXAxPropertySet& set) {
    std::u16string text;
    set.EncodeAsString(text, false);
    return text;
}

std::u16string EncodedList(const std::vector<std::u16string>& items) {
    CKXAtlStringArray array;
    for (const std::u16string& item : items)
        array.Add(item);
    std::u16string text;
    CKXAxUtil::EncodeStringArray(array, text);
    return text;
}

// Throws on text that does not decode, so that a malformed list cannot pass for an empty one.
std::vector<std::u16string> DecodedList(std::u16string_view text) {
    CKXAtlStringArray array;
    if (!CKXAxUtil::DecodeStringArray(text, array)) throw std::runtime_error("not a string list");
    std::vector<std::u16string> items;
    for (size_t i = 0; i < array.GetCount(); ++i)
        items.push_back(array[i]);
    return items;
}

std::string U8(std::u16string_view text) { return platform::ToUtf8(text); }

// Whether the property was found is not reported; a test that needs to know must ask in another
// way.
std::u16string Get(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    set.GetProperty(name, value);
    return value;
}

// The reference points into the given set, so that set must outlive it. Callers that pass a
// temporary reply copy the child into a set of their own in the same statement.
const CKXAxPropertySet& Child(const CKXAxPropertySet& set, std::u16string_view type) {
    const int index = set.FindChildByType(type, 0);
    if (index < 0) throw std::runtime_error("no child of type " + platform::ToUtf8(type));
    return *set.GetConstChild(index);
}

// Keeps the order of the children and answers an empty vector when none match, where Child throws.
// The pointers last no longer than the set.
std::vector<const CKXAxPropertySet*> Children(const CKXAxPropertySet& set, std::u16string_view type) {
    std::vector<const CKXAxPropertySet*> children;
    for (int i = 0; i < set.GetChildCount(); ++i) {
        if (set.GetConstChild(i)->GetType() == type) children.push_back(set.GetConstChild(i));
    }
    return children;
}

Client::Client(std::u16string pageUrl, std::u16string cookie)
    : pageUrl_(std::move(pageUrl)), cookie_(std::move(cookie)) {}

// The request is taken by value, so the two properties added here stay out of the caller's set.
CKXAxPropertySet Client::Call(CKXAxPropertySet request) {
    request.SetProperty(u"ZORRPC", u"1");
    request.SetProperty(u"ZORC", platform::ToU16(count_));
    std::u16string query;
    EXPECT_TRUE(request.GetQueryString(query));
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    int32_t opened = 0;
    std::u16string text;
    // The query is sent only once the session is open, which takes both a success code and a set
    // opened flag.
    if (FAILED(rpc.OpenSession(pageUrl_, cookie_, u"sample test", opened)) || !opened ||
        FAILED(rpc.Send(query, text)))
        throw std::runtime_error("the exchange failed");
    CKXAxPropertySet reply;
    if (!reply.DecodeFromString(text)) throw std::runtime_error("the reply does not decode");
    // The count from the reply goes out with the next request: the first one carries 0, and a
    // reply without a number here leaves the count as it was.
    if (const auto counted = platform::ParseInt64(Get(reply, u"ZORC"))) count_ = *counted;
    return reply;
}

CKXAxPropertySet Client::Invoke(std::u16string_view method, const CKXAxPropertySet& input, Properties keys) {
    CKXAxPropertySet request = Set(u"", keys);
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORMethod", method);
    request.SetProperty(u"ZORIPS", Encoded(input));
    return Call(request);
}

// The order matters: the options are complete before the application is made, and the application
// is installed before the engine starts. The fake clock is already in place, since it is declared
// ahead of both; destruction runs the other way, so the engine goes before the application it
// uses.
SampleEngineTest::SampleEngineTest() {
    sample::SampleOptions options;
    options.store.samplePassword = platform::ToUtf8(kPassword);
    options.store.fastPasswordHashing = true;
    application = testsupport::MakeSampleApplication(options);
    application->Install(engine);
    engine.Start();
}

std::u16string SampleEngineTest::PageUrl() const { return platform::FromUtf8(engine.Url()); }

std::optional<std::u16string> SampleEngineTest::SignOn(std::u16string_view user,
                                                       std::u16string_view password) {
    return sample::SignOn(PageUrl(), user, password);
}

// Throws when refused, so a derived fixture can initialise its Client member with this and no test
// body runs without a session.
Client SampleEngineTest::SignedOn(std::u16string_view user) {
    const std::optional<std::u16string> cookie = SignOn(user);
    if (!cookie) throw std::runtime_error("signing on failed");
    return Client(PageUrl(), *cookie);
}

// A query without a value gives -1, which a test can tell from a count of 0.
int64_t SampleEngineTest::QueryInt(const std::string& sql, const std::vector<sample::SqlValue>& parameters) {
    return application->store().db().QueryInt(sql, parameters).value_or(-1);
}

// Reads the first column only, in the order of the query. No rows give an empty vector, so a
// caller that takes element 0 relies on a match.
std::vector<std::string> SampleEngineTest::QueryColumn(const std::string& sql,
                                                       const std::vector<sample::SqlValue>& parameters) {
    sample::Statement statement = application->store().db().Prepare(sql);
    statement.BindAll(parameters);
    std::vector<std::string> values;
    while (statement.Step())
        values.push_back(statement.Text(0));
    return values;
}

std::string HttpGet(std::u16string_view url, std::u16string_view cookie) {
    platform::UrlComponents components;
    if (platform::CrackUrl(url, components) != 0) throw std::runtime_error("not a URL");
    platform::InternetSession session(u"sample test");
    platform::HttpConnection connection(session, components.host, components.port);
    // A given cookie is added by hand below, and the flag keeps the request's own cookie handling
    // out of it.
    platform::HttpRequest request(connection, u"GET", components.pathAndQuery,
                                  cookie.empty() ? 0 : platform::kHttpRequestNoCookies);
    if (!cookie.empty()) request.AddHeader(u"Cookie: " + std::u16string(cookie));
    if (request.Send("") != 0) throw std::runtime_error("the page request failed");
    std::string body;
    char buffer[8192];
    size_t read = 0;
    while (request.Read(buffer, read) == 0 && read > 0)
        body.append(buffer, read);
    return body;
}

std::string SampleEngineTest::FetchPage(const Client& client, std::u16string_view query) {
    return HttpGet(PageUrl() + u"?" + std::u16string(query), client.cookie());
}

CKXAxPropertySet SampleEngineTest::GotoView(Client& client, std::u16string_view view) {
    return client.Call({{u"ZORCmd", u"GotoView"}, {u"ZORView", std::u16string(view)}});
}

// The zone is the value of the same "boi" set that holds the business components. A reply without
// this path, such as an error reply, makes Child throw.
std::u16string SampleEngineTest::Zone(const CKXAxPropertySet& reply) {
    return Child(Child(Child(reply, u"api"), u"nbo"), u"boi").GetValue();
}

// Finds the component by the "n" property of its "bci" child and decodes the "v" list of each "r"
// record. A component with an empty record list gives an empty vector, while one that is not in
// the reply at all throws, so the two cannot be confused.
std::vector<std::vector<std::u16string>> SampleEngineTest::Records(const CKXAxPropertySet& reply,
                                                                   std::u16string_view busComp) {
    const CKXAxPropertySet& busObj = Child(Child(Child(reply, u"api"), u"nbo"), u"boi");
    for (const CKXAxPropertySet* created : Children(busObj, u"nbc")) {
        const CKXAxPropertySet& info = Child(*created, u"bci");
        if (Get(info, u"n") != busComp) continue;
        std::vector<std::vector<std::u16string>> records;
        for (const CKXAxPropertySet* record : Children(Child(info, u"rl"), u"r"))
            records.push_back(DecodedList(Get(*record, u"v")));
        return records;
    }
    throw std::runtime_error("no such business component in the reply");
}

}  // namespace sample_test
