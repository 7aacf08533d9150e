// The sample CRM application's SQLite store: its schema, the deterministic data set it is filled with
// when it is first created, and the users who may sign on, whose passwords are kept only as salted
// argon2id hashes. The store is a file (by default under $XDG_DATA_HOME/karvel/) or, for tests, ":memory:".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "webengine/sample/database.h"

namespace sample {

struct StoreOptions {
    // The sample users' password, set when the store is created (and only then).
    std::string samplePassword;
    // The cost of the password hash. Tests use the smallest cost libsodium allows; the program uses the
    // interactive cost.
    bool fastPasswordHashing = false;
    int accounts = 1000;
    int contacts = 5000;
};

// The users the data set creates; each signs on with the sample password.
inline constexpr const char* kSampleUsers[] = {"demo", "alex", "sam"};

class Store {
public:
    // Opens the store, creating its schema and data set when it holds none yet; throws SqlError, and
    // std::invalid_argument for a new store without a sample password.
    Store(const std::string& path, const StoreOptions& options);

    Database& db() { return db_; }
    // Whether this store was created (and filled) by the constructor.
    bool created() const { return created_; }

    // The user's id when the login names a user whose password this is; nullopt otherwise. Always
    // spends the time of one hash check, so that unknown logins answer no faster than wrong passwords.
    std::optional<int64_t> CheckPassword(std::string_view login, std::string_view password);
    // Replaces a user's password hash; false when there is no such user.
    bool SetPassword(std::string_view login, std::string_view password);

    // The default store file: $XDG_DATA_HOME/karvel/sample.db, or ~/.local/share/karvel/sample.db.
    static std::filesystem::path DefaultPath();

private:
    void CreateSchema();
    void FillDataSet(const StoreOptions& options);
    std::string HashPassword(std::string_view password) const;

    Database db_;
    bool created_ = false;
    bool fastHashing_ = false;
};

}  // namespace sample
