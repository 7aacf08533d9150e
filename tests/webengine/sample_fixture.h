// The sample application in the stand-in web engine over real loopback HTTP, for tests: an in-memory
// store (fast password hashing), a fake clock for session expiry, and clients that sign on through the
// sign-on form and send requests over the client's own transport, built with the client's own property
// sets and encoders. The store can be read with direct SQL between requests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rpcconnect.h"
#include "foundation/axprops.h"
#include "platform/base/clock.h"
#include "webengine/sample/sample_application.h"
#include "webengine/web_engine.h"

namespace sample_test {

inline constexpr char16_t kPassword[] = u"correct horse battery";

using Properties = std::initializer_list<std::pair<std::u16string_view, std::u16string>>;

// A property set with these properties.
CKXAxPropertySet Set(std::u16string_view type, Properties properties = {});
std::u16string Encoded(const CKXAxPropertySet& set);
std::u16string EncodedList(const std::vector<std::u16string>& items);
std::vector<std::u16string> DecodedList(std::u16string_view text);
std::u16string Get(const CKXAxPropertySet& set, std::u16string_view name);
std::string U8(std::u16string_view text);
// The first child of this type; throws when there is none.
const CKXAxPropertySet& Child(const CKXAxPropertySet& set, std::u16string_view type);
std::vector<const CKXAxPropertySet*> Children(const CKXAxPropertySet& set, std::u16string_view type);

// The body of a GET of the address, with this Cookie header, or with the installed cookie source's
// cookies when it is empty.
std::string HttpGet(std::u16string_view url, std::u16string_view cookie = u"");

// One browser's session with the engine.
class Client {
public:
    Client(std::u16string pageUrl, std::u16string cookie);

    // Sends the request's keys as the client does (ZORRPC and ZORC added); answers the decoded reply.
    CKXAxPropertySet Call(CKXAxPropertySet request);
    CKXAxPropertySet Call(Properties keys) { return Call(Set(u"", keys)); }
    // "InvokeMethod" with the input set in ZORIPS, plus these keys.
    CKXAxPropertySet Invoke(std::u16string_view method, const CKXAxPropertySet& input, Properties keys);

    const std::u16string& cookie() const { return cookie_; }

private:
    std::u16string pageUrl_;
    std::u16string cookie_;
    int64_t count_ = 0;
};

class SampleEngineTest : public ::testing::Test {
protected:
    SampleEngineTest();

    std::u16string PageUrl() const;
    // Signs on through the sign-on form; nullopt when refused.
    std::optional<std::u16string> SignOn(std::u16string_view user = u"demo",
                                         std::u16string_view password = kPassword);
    Client SignedOn(std::u16string_view user = u"demo");

    // Direct SQL on the store, between requests.
    int64_t QueryInt(const std::string& sql, const std::vector<sample::SqlValue>& parameters = {});
    std::vector<std::string> QueryColumn(const std::string& sql,
                                         const std::vector<sample::SqlValue>& parameters = {});

    // The body of a page of the engine (a GET of the page URL with this query) in the client's session.
    std::string FetchPage(const Client& client, std::u16string_view query);

    // Goes to a view; answers the reply.
    CKXAxPropertySet GotoView(Client& client, std::u16string_view view);
    // The zone of the last view, from its reply.
    static std::u16string Zone(const CKXAxPropertySet& gotoViewReply);
    // The records of a business component in a "GotoView" reply, each as its values.
    static std::vector<std::vector<std::u16string>> Records(const CKXAxPropertySet& gotoViewReply,
                                                            std::u16string_view busComp);

    platform::FakeClock clock{1'765'000'000'000};
    platform::ScopedClock scopedClock{clock};
    std::unique_ptr<sample::SampleApplication> application;
    webengine::WebEngine engine;
};

}  // namespace sample_test
