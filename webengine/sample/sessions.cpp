/*
 * Stores sessions as rows keyed by a hash, so each call that takes an id first runs it through
 * Hash and a malformed id leaves before any statement does. Create hands the id out, Resume and
 * End take it back, and Expire goes by time alone. The keys that Resume, End and Expire answer are
 * what callers file their own state under. All times come from NowMs, so stamps and expiry follow
 * one clock.
 */
#include "webengine/sample/sessions.h"

#include <sodium.h>

#include <array>

#include "platform/base/clock.h"

namespace sample {

namespace {

// sodium_bin2hex also writes a terminating NUL, so 32 bytes need a buffer of 65 characters; the
// pop_back leaves the 64 digits.
std::string Hex(const unsigned char* bytes, size_t length) {
    std::string text(length * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, length);
    text.pop_back();
    return text;
}

int64_t NowMs() { return platform::CurrentClock().UnixTimeMs(); }

}  // namespace

// Hashes the 32 decoded bytes, not the text, so upper and lower case digits of one id give one
// key. No key is passed to the hash: equal ids must give equal results for the lookup by
// token_hash to work.
std::optional<std::string> Sessions::Hash(std::string_view id) {
    std::array<unsigned char, 32> raw{};
    size_t length = 0;
    if (id.size() != raw.size() * 2 ||
        sodium_hex2bin(raw.data(), raw.size(), id.data(), id.size(), nullptr, &length, nullptr) != 0 ||
        length != raw.size())
        return std::nullopt;
    std::array<unsigned char, 32> hash{};
    crypto_generichash(hash.data(), hash.size(), raw.data(), raw.size(), nullptr, 0);
    sodium_memzero(raw.data(), raw.size());
    return Hex(hash.data(), hash.size());
}

std::string Sessions::Create(int64_t userId) {
    std::array<unsigned char, 32> raw{};
    randombytes_buf(raw.data(), raw.size());
    const std::string id = Hex(raw.data(), raw.size());
    sodium_memzero(raw.data(), raw.size());
    const int64_t now = NowMs();
    Statement insert = db_.Prepare(
        "INSERT INTO sessions (token_hash, user_id, created_ms, last_seen_ms) VALUES (?1, ?2, ?3, ?4)");
    // Dereferencing Hash is sound here because Hex has just produced exactly the 64 digits it
    // demands.
    insert.Bind(1, *Hash(id)).Bind(2, userId).Bind(3, now).Bind(4, now).Run();
    return id;
}

std::optional<SessionRecord> Sessions::Resume(std::string_view id) {
    const std::optional<std::string> key = Hash(id);
    if (!key) return std::nullopt;
    const int64_t now = NowMs();
    Statement select =
        db_.Prepare("SELECT user_id, last_seen_ms, request_count FROM sessions WHERE token_hash = ?1");
    select.Bind(1, *key);
    if (!select.Step()) return std::nullopt;
    // The columns are copied out before Reset, as the row can no longer be read after it.
    SessionRecord record{*key, select.Int(0), select.Int(2) + 1};
    const int64_t lastSeen = select.Int(1);
    select.Reset();
    // The limit itself still counts as live: with the default of 1,800,000 ms, a gap of exactly
    // that resumes and one millisecond more deletes the row.
    if (now - lastSeen > idleMs_) {
        db_.Prepare("DELETE FROM sessions WHERE token_hash = ?1").Bind(1, *key).Run();
        return std::nullopt;
    }
    db_.Prepare("UPDATE sessions SET last_seen_ms = ?1, request_count = ?2 WHERE token_hash = ?3")
        .Bind(1, now)
        .Bind(2, record.requestCount)
        .Bind(3, *key)
        .Run();
    return record;
}

std::optional<std::string> Sessions::End(std::string_view id) {
    const std::optional<std::string> key = Hash(id);
    if (!key) return std::nullopt;
    db_.Prepare("DELETE FROM sessions WHERE token_hash = ?1").Bind(1, *key).Run();
    // The count of changed rows tells a session that was really ended from a well-formed id the
    // table does not hold.
    return db_.Changes() > 0 ? key : std::nullopt;
}

std::vector<std::string> Sessions::Expire() {
    // Read once and bound to both statements, so the DELETE takes no row that grew stale after the
    // SELECT had listed the keys.
    const int64_t oldest = NowMs() - idleMs_;
    std::vector<std::string> keys;
    Statement select = db_.Prepare("SELECT token_hash FROM sessions WHERE last_seen_ms < ?1");
    select.Bind(1, oldest);
    while (select.Step())
        keys.push_back(select.Text(0));
    db_.Prepare("DELETE FROM sessions WHERE last_seen_ms < ?1").Bind(1, oldest).Run();
    return keys;
}

std::string Sessions::IdFromCookieHeader(std::string_view cookies) {
    size_t position = 0;
    while (position < cookies.size()) {
        size_t end = cookies.find(';', position);
        if (end == std::string_view::npos) end = cookies.size();
        std::string_view pair = cookies.substr(position, end - position);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        // The size test keeps the index of the "=" in range, and the "=" test passes over longer
        // names such as KarvelSession2. From "a=1; KarvelSession=ab" the second pair, its leading
        // space removed, gives "ab".
        if (pair.size() > kCookieName.size() && pair.starts_with(kCookieName) &&
            pair[kCookieName.size()] == '=')
            return std::string(pair.substr(kCookieName.size() + 1));
        position = end + 1;
    }
    return {};
}

}  // namespace sample
