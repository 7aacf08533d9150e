/*
 * Runs SQL on one SQLite connection and turns SQLite's result codes into SqlError exceptions.
 * Database hands out a Statement, taken from its idle map or newly compiled; the caller binds,
 * steps and reads it, and its destructor gives the handle back through Release. A Statement points
 * at its Database, so it must be destroyed first. Transaction sends its BEGIN, COMMIT and ROLLBACK
 * through the same Prepare path.
 */
#include "webengine/sample/database.h"

#include <sqlite3.h>

#include <cctype>
#include <string>

namespace sample {

namespace {

[[noreturn]] void Throw(sqlite3* db, int result) {
    // SQLite keeps only the latest error text per connection, so this must run before another call
    // on it; without a connection, the code's general text serves.
    throw SqlError(db ? sqlite3_errmsg(db) : sqlite3_errstr(result), result);
}

}  // namespace

// Extended codes keep the primary code in the low byte: 2067, a UNIQUE violation, masks to 19,
// which is SQLITE_CONSTRAINT.
bool SqlError::IsConstraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), db_(other.db_), statement_(other.statement_) {
    // The emptied source then skips Release in its destructor, so the handle goes back once.
    other.statement_ = nullptr;
}

Statement::~Statement() {
    if (statement_) owner_->Release(statement_);
}

void Statement::Check(int result) const {
    if (result != SQLITE_OK) Throw(db_, result);
}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the view may point at a
    // temporary.
    Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    // An empty file is an empty blob, never NULL.
    Check(sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
    Check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::Bind(int index, double value) {
    Check(sqlite3_bind_double(statement_, index, value));
    return *this;
}

Statement& Statement::BindNull(int index) {
    Check(sqlite3_bind_null(statement_, index));
    return *this;
}

Statement& Statement::Bind(int index, const SqlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return Bind(index, std::string_view(*text));
    if (const auto* integer = std::get_if<int64_t>(&value)) return Bind(index, *integer);
    if (const auto* real = std::get_if<double>(&value)) return Bind(index, *real);
    return BindNull(index);
}

Statement& Statement::BindAll(const std::vector<SqlValue>& values) {
    for (size_t i = 0; i < values.size(); ++i)
        Bind(static_cast<int>(i + 1), values[i]);
    return *this;
}

bool Statement::Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // Throw does not return, so no path falls off the end; a lock still held after the busy
    // timeout ends here too.
    Throw(db_, result);
}

void Statement::Run() {
    while (Step()) {
    }
    Reset();
}

void Statement::Reset() { sqlite3_reset(statement_); }

std::string Statement::Text(int column) const { return std::string(TextView(column)); }

std::string_view Statement::TextView(int column) const { return Value(column).Text(); }

std::string Statement::Blob(int column) const {
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both read as an
    // empty string.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    if (!bytes) return {};
    return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::Real(int column) const { return sqlite3_column_double(statement_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

int Statement::ColumnCount() const { return sqlite3_column_count(statement_); }

bool Statement::HoldsText(int column) const {
    // SQLite's rules of affinity by the declared type: "INT" first, then "CHAR", "CLOB" or "TEXT".
    const char* declared = sqlite3_column_decltype(statement_, column);
    // An expression such as count(*) has no declared type, so it is never reported as text.
    if (!declared) return false;
    std::string upper(declared);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The order matters: a type named "CHARINT" has integer affinity although it contains "CHAR".
    if (upper.find("INT") != std::string::npos) return false;
    return upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
           upper.find("TEXT") != std::string::npos;
}

Database::Database(const std::string& path) {
    const int result = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // The message is copied before the close frees it. A failed open usually still leaves a
        // handle, which must be closed here because the destructor does not run after a
        // constructor throws.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqlError("cannot open " + path + ": " + message, result);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another program (the sqlite3 shell, a second engine) may hold the file for a moment.
    sqlite3_busy_timeout(db_, 5000);
    Execute("PRAGMA foreign_keys = ON");
}

Database::~Database() {
    // Finalizing comes first, since sqlite3_close refuses to close a connection that still has
    // prepared statements.
    for (const auto& [sql, statement] : idle_)
        sqlite3_finalize(statement);
    sqlite3_close(db_);
}

void Database::Execute(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int result = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (result != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(result);
        sqlite3_free(error);
        throw SqlError(message, result);
    }
}

Statement Database::Prepare(std::string_view sql) {
    if (const auto idle = idle_.find(sql); idle != idle_.end()) {
        sqlite3_stmt* statement = idle->second;
        // Taking the entry out gives this caller sole use of the handle; a second Prepare of the
        // same text meanwhile compiles another.
        idle_.erase(idle);
        return Statement(*this, db_, statement);
    }
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK) Throw(db_, result);
    return Statement(*this, db_, statement);
}

void Database::Release(sqlite3_stmt* statement) noexcept {
    // Reset at once: a statement left in the middle of its rows would keep its read open.
    sqlite3_reset(statement);
    // A reset alone keeps the parameters, and the next user of this text would inherit them.
    sqlite3_clear_bindings(statement);
    try {
        const char* sql = sqlite3_sql(statement);
        // When two statements of one text come back, the first is kept; emplace fails for the
        // second, which is finalized below.
        if (sql && idle_.size() < kMaxIdleStatements && idle_.emplace(sql, statement).second) return;
    } catch (...) {
        // Out of memory for the key: the statement is simply not kept.
    }
    sqlite3_finalize(statement);
}

int64_t Database::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int Database::Changes() const { return sqlite3_changes(db_); }

std::optional<int64_t> Database::QueryInt(std::string_view sql, const std::vector<SqlValue>& parameters) {
    Statement statement = Prepare(sql);
    statement.BindAll(parameters);
    // No row gives nullopt, but a row holding NULL gives 0.
    if (!statement.Step()) return std::nullopt;
    return statement.Int(0);
}

// IMMEDIATE takes the write lock now rather than at the first change. SQLite does not nest BEGIN,
// so a second Transaction on this connection throws.
Transaction::Transaction(Database& db) : db_(db) { db_.Prepare("BEGIN IMMEDIATE").Run(); }

Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.Prepare("ROLLBACK").Run();
    } catch (const std::exception&) {
        // SQLite already rolled back (a failed COMMIT or an I/O error); nothing is left to undo.
    }
}

void Transaction::Commit() {
    db_.Prepare("COMMIT").Run();
    // Reached only if COMMIT succeeded; when it throws, the destructor still attempts the
    // rollback.
    done_ = true;
}

}  // namespace sample
