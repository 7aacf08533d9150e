/*
 * Registers one method handler on the engine, which checks the service named in the form, turns a
 * fixed table of days into a result set and returns it as a deflated reply.
 */
#include "webengine/sample_site.h"

#include <array>
#include <string>

#include "platform/base/text.h"

namespace webengine {

namespace {

struct DayName {
    std::u16string_view name;
    std::u16string_view abbreviation;
};

// A day's position here is the Index sent to the client, so Sunday is 0 and Saturday 6; reordering
// the rows renumbers the days.
constexpr std::array<DayName, 7> kDays = {{{u"Sunday", u"Sun"},
                                           {u"Monday", u"Mon"},
                                           {u"Tuesday", u"Tue"},
                                           {u"Wednesday", u"Wed"},
                                           {u"Thursday", u"Thu"},
                                           {u"Friday", u"Fri"},
                                           {u"Saturday", u"Sat"}}};

// The request counter of the reply: one more than the request's.
std::u16string NextCount(const Request& request) {
    // A count that does not parse is taken as 0, so the reply then carries 1; a request with "7"
    // gets "8".
    return platform::ToU16(platform::ParseInt64(request.Form(u"ZORC")).value_or(0) + 1);
}

}  // namespace

void InstallSampleSite(WebEngine& engine) {
    // The engine runs this on its connection threads, outside its lock, so requests may overlap;
    // the handler captures nothing and reads only the constant table.
    engine.OnMethod(u"DayOfWeek", [](const Request& request) {
        if (request.Form(u"ZORService") != u"ZOR Locale Service")
            return Reply::Rpc().Status(u"Error").Set(u"ErrorMsg", u"Unknown service");
        Node resultSet(u"ResultSet");
        for (size_t i = 0; i < kDays.size(); ++i) {
            resultSet.Add(Node(u"Day")
                              .Set(u"Index", platform::ToU16(static_cast<int64_t>(i)))
                              .Set(u"Name", kDays[i].name)
                              .Set(u"Abbreviation", kDays[i].abbreviation));
        }
        return Reply::Rpc()
            .Set(u"ZORC", NextCount(request))
            .Status(u"Completed")
            .Add(Node(u"Notifications"))
            .Add(resultSet)
            .Deflate();
    });
}

}  // namespace webengine
