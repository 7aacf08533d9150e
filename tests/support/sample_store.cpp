#include "support/sample_store.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

#include "webengine/sample/store.h"

namespace testsupport {
namespace {

// A connection to a named in-memory database; the database lives while any connection to it is open.
class MemoryDatabase {
public:
    explicit MemoryDatabase(std::string uri) : uri_(std::move(uri)) {
        if (sqlite3_open_v2(uri_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + uri_ + ": " + Error());
    }
    ~MemoryDatabase() { sqlite3_close(db_); }
    MemoryDatabase(const MemoryDatabase&) = delete;
    MemoryDatabase& operator=(const MemoryDatabase&) = delete;

    const std::string& uri() const { return uri_; }

    void CopyFrom(const MemoryDatabase& source) {
        sqlite3_backup* backup = sqlite3_backup_init(db_, "main", source.db_, "main");
        if (!backup) throw std::runtime_error("cannot copy the sample data set: " + Error());
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK)
            throw std::runtime_error("cannot copy the sample data set: " + Error());
    }

private:
    std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

    std::string uri_;
    sqlite3* db_ = nullptr;
};

std::string MemoryUri(int number) {
    return "file:karvel-sample-" + std::to_string(number) + "?mode=memory&cache=shared";
}

}  // namespace

std::unique_ptr<sample::SampleApplication> MakeSampleApplication(sample::SampleOptions options) {
    // Without URI names a "file:" name would be a file in the working folder.
    if (options.database != ":memory:" || !sqlite3_compileoption_used("USE_URI"))
        return std::make_unique<sample::SampleApplication>(options);

    using Key = std::tuple<std::string, bool, int, int>;
    static std::mutex mutex;
    static std::map<Key, MemoryDatabase> generated;
    static int databases = 0;

    std::unique_lock lock(mutex);
    const sample::StoreOptions& store = options.store;
    const Key key{store.samplePassword, store.fastPasswordHashing, store.accounts, store.contacts};
    auto found = generated.find(key);
    if (found == generated.end()) {
        // The connection kept in the map holds the generated data set for the rest of the process.
        found = generated.try_emplace(key, MemoryUri(++databases)).first;
        try {
            const sample::Store filled(found->second.uri(), store);
        } catch (...) {
            generated.erase(found);
            throw;
        }
    }
    MemoryDatabase copy(MemoryUri(++databases));
    copy.CopyFrom(found->second);
    lock.unlock();

    options.database = copy.uri();
    // The application's own connection keeps the copy alive once this one closes.
    return std::make_unique<sample::SampleApplication>(options);
}

}  // namespace testsupport
