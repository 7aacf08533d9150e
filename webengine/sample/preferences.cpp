// The application's own methods: the user's home view, predefined queries, profile attributes and
// preferences kept per user.
#include <map>
#include <optional>
#include <string>

#include "webengine/sample/sample_application_impl.h"

namespace sample {

namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

}  // namespace

// Runs one application method for the session's user. The name is compared exactly, case included,
// with each known one in turn, and the matching branch returns its own reply or throws. Stored
// attributes and preferences are keyed by state.userId, so one user's values do not show up for
// another.
Reply SampleApplication::Impl::ApplicationMethod(std::u16string_view method, const CKXAxPropertySet& input,
                                                 SessionState& state) {
    Database& db = store.db();
    if (method == u"ExecuteNamedQuery") return ExecuteNamedQuery(U8(Property(input, u"ZORQueryName")), state);
    if (method == kGoHome)
        return ShowView(std::string(kHomeView), "", std::nullopt, state, false, nullptr, true);
    if (method == u"GetProfileAttr") {
        return Reply::Rpc()
            .Status(u"Completed")
            .Set(u"Result", U16(ProfileAttribute(state, U8(Property(input, u"attrName")))));
    }
    if (method == u"SetProfileAttr") {
        const std::string name = U8(Property(input, u"attrName"));
        // A built-in name is refused because ProfileAttribute answers it from the users table
        // first: a row stored here under "Time Zone" would never be read back.
        if (name.empty() || BuiltInAttribute(name))
            throw RequestError("SampleErrReadOnly", "The profile attribute \"" + name + "\" cannot be set.");
        Transaction transaction(db);
        // Setting a name again replaces its value instead of adding a row. The conflict clause
        // needs a unique key on user_id and name in the table.
        db.Prepare(
              "INSERT INTO profile_attributes (user_id, name, value) VALUES (?1, ?2, ?3) "
              "ON CONFLICT (user_id, name) DO UPDATE SET value = excluded.value")
            .Bind(1, state.userId)
            .Bind(2, name)
            .Bind(3, U8(Property(input, u"value")))
            .Run();
        transaction.Commit();
        return Reply::Rpc().Status(u"Completed");
    }
    if (method == u"GetPreference") {
        // The whole category, as a property set in the text encoding.
        CKXAxPropertySet preferences(u"Preferences");
        Statement select =
            db.Prepare("SELECT name, value FROM preferences WHERE user_id = ?1 AND category = ?2");
        select.Bind(1, state.userId).Bind(2, U8(Property(input, u"pCategory")));
        while (select.Step())
            preferences.SetProperty(U16(select.Text(0)), U16(select.Text(1)));
        std::u16string text;
        // A category with no stored preferences answers an empty Result, not the encoding of an
        // empty property set.
        if (preferences.GetPropertyCount() > 0) preferences.EncodeAsString(text, false);
        return Reply::Rpc().Status(u"Completed").Set(u"Result", text);
    }
    if (method == u"SetPreference") {
        const std::string category = U8(Property(input, u"pCategory"));
        const std::string name = U8(Property(input, u"pPrefName"));
        // Only the key parts are checked; an empty pValue is stored like any other value.
        if (category.empty() || name.empty())
            throw RequestError("SampleErrBadRequest", "A preference needs a category and a name.");
        Transaction transaction(db);
        // The category is part of the key, so the same name in two categories keeps two separate
        // values.
        db.Prepare(
              "INSERT INTO preferences (user_id, category, name, value) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT (user_id, category, name) DO UPDATE SET value = excluded.value")
            .Bind(1, state.userId)
            .Bind(2, category)
            .Bind(3, name)
            .Bind(4, U8(Property(input, u"pValue")))
            .Run();
        transaction.Commit();
        return Reply::Rpc().Status(u"Completed");
    }
    throw RequestError("SampleErrNoSuchMethod", "The application has no method \"" + U8(method) + "\".");
}

// Keep these names equal to the keys of kColumns in ProfileAttribute. A name found only there
// could be set without error, yet reads would still return the users column.
bool SampleApplication::Impl::BuiltInAttribute(std::string_view name) {
    return name == "Login Name" || name == "Full Name" || name == "Time Zone" || name == "Currency Code";
}

std::string SampleApplication::Impl::ProfileAttribute(const SessionState& state, const std::string& name) {
    Database& db = store.db();
    static const std::map<std::string, std::string, std::less<>> kColumns = {
        {"Login Name", "login"},
        {"Full Name", "full_name"},
        {"Time Zone", "time_zone"},
        {"Currency Code", "currency_code"}};
    if (const auto column = kColumns.find(name); column != kColumns.end()) {
        // A column name cannot be a bound parameter, so it is joined into the text; it comes from
        // the fixed map, never from the caller's name.
        Statement select = db.Prepare("SELECT " + column->second + " FROM users WHERE id = ?1");
        select.Bind(1, state.userId);
        return select.Step() ? select.Text(0) : std::string();
    }
    Statement select = db.Prepare("SELECT value FROM profile_attributes WHERE user_id = ?1 AND name = ?2");
    select.Bind(1, state.userId).Bind(2, name);
    // An attribute that was never set reads as empty text, the same as one set to an empty value.
    return select.Step() ? select.Text(0) : std::string();
}

}  // namespace sample
