// Sign-on sessions of the sample application. A session id is 32 bytes from the system's random source,
// handed to the browser once, in a same-site cookie (not HttpOnly: the client reads it from the page to
// send it with its file streams, which carry no cookies); the store keeps only its BLAKE2b hash, so neither
// the database nor a trace holds an id that could be replayed. A session ends at log-off or after a quiet
// period on the current clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webengine/sample/database.h"

namespace sample {

struct SessionRecord {
    std::string key;  // the hash of the id, hex: names the session inside the engine
    int64_t userId = 0;
    int64_t requestCount = 0;
};

class Sessions {
public:
    static constexpr std::string_view kCookieName = "KarvelSession";
    static constexpr int64_t kDefaultIdleMs = 30 * 60 * 1000;

    Sessions(Database& db, int64_t idleMs) : db_(db), idleMs_(idleMs) {}

    // A new session for the user; answers its id (64 hex digits), the only place it ever appears.
    std::string Create(int64_t userId);
    // The live session of an id, with its request counter advanced and its quiet period restarted;
    // nullopt for an id that is malformed, unknown or expired (an expired session is deleted).
    std::optional<SessionRecord> Resume(std::string_view id);
    // Ends the session of the id, if any; answers its key, so its state can be dropped too.
    std::optional<std::string> End(std::string_view id);
    // Deletes the sessions whose quiet period has passed; answers their keys.
    std::vector<std::string> Expire();

    // The id in a Cookie header's text, or empty.
    static std::string IdFromCookieHeader(std::string_view cookies);

private:
    static std::optional<std::string> Hash(std::string_view id);

    Database& db_;
    int64_t idleMs_;
};

}  // namespace sample
