// A thin owner of one SQLite connection for the sample application: statements that bind their
// parameters (the only way a value from a request reaches SQL), and transactions that roll back unless
// committed. Errors are thrown as SqlError with SQLite's message, so a handler turns them into one error
// reply in one place. A statement is prepared once per text: one that is done with goes back to the
// connection, reset and unbound, for the next Prepare of the same text.
//
//   Transaction transaction(db);
//   Statement update = db.Prepare("UPDATE accounts SET name = ?1 WHERE id = ?2");
//   update.Bind(1, name).Bind(2, id).Run();
//   transaction.Commit();
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sample {

class Database;

class SqlError : public std::runtime_error {
public:
    SqlError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    // A constraint of the schema refused the change (NOT NULL, UNIQUE, CHECK, FOREIGN KEY).
    bool IsConstraint() const;

private:
    int code_;
};

// One value of a parameter or a column: NULL, an integer, a real or text (UTF-8).
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;

// One column of a statement's current row, looked up once for all reads of it (its text and the length of
// that text): a page of a thousand records reads sixteen thousand values, and each read through the
// statement looks the column up and checks the connection for a failed allocation again. Valid until the
// statement steps or resets; reading it in one form converts it for the others as the statement's own
// reads do.
class ColumnValue {
public:
    // Each read is a call or two into SQLite, made here rather than through one of ours: a page reads
    // fifteen thousand values.
    bool IsNull() const { return sqlite3_value_type(value_) == SQLITE_NULL; }
    // Stored as an integer.
    bool IsInteger() const { return sqlite3_value_type(value_) == SQLITE_INTEGER; }
    // NULL reads as empty text or 0.
    std::string_view Text() const {
        // The text first: its length is that of the text form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value_));
        if (!text) return {};
        return std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(value_)));
    }
    int64_t Int() const { return sqlite3_value_int64(value_); }
    double Real() const { return sqlite3_value_double(value_); }

private:
    friend class Statement;
    explicit ColumnValue(sqlite3_value* value) : value_(value) {}

    sqlite3_value* value_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
    Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, double value);
    Statement& BindNull(int index);
    // Bytes kept as they are (a file's content), not as text.
    Statement& BindBlob(int index, std::string_view bytes);
    Statement& Bind(int index, const SqlValue& value);
    Statement& BindAll(const std::vector<SqlValue>& values);

    // Steps once: true while a row is there to read.
    bool Step();
    // Runs to the end, for statements that return no rows, then resets the statement (its parameters
    // stay bound) so that it can run again.
    void Run();
    // Back to before the first step; the parameters stay bound.
    void Reset();

    // Columns are numbered from 0; NULL reads as empty text or 0.
    std::string Text(int column) const;
    // The same in place, valid until the statement steps, resets or reads the column in another form.
    std::string_view TextView(int column) const;
    std::string Blob(int column) const;
    int64_t Int(int column) const;
    double Real(int column) const;
    bool IsNull(int column) const;
    ColumnValue Value(int column) const { return ColumnValue(sqlite3_column_value(statement_, column)); }
    // Whether the column holds nothing but text and NULL: a column of a table declared as text (text
    // affinity), into which even a number is stored as its text.
    bool HoldsText(int column) const;
    int ColumnCount() const;

private:
    friend class Database;
    Statement(Database& owner, sqlite3* db, sqlite3_stmt* statement)
        : owner_(&owner), db_(db), statement_(statement) {}
    void Check(int result) const;

    Database* owner_;
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

class Database {
public:
    // Opens (and creates) the file at `path`; ":memory:" gives a private in-memory database.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs statements that take no parameters (schema text).
    void Execute(std::string_view sql);
    // A statement of this text: one prepared before and done with, or a new one.
    Statement Prepare(std::string_view sql);
    int64_t LastInsertRowId() const;
    int Changes() const;
    // The single value of a one-row query, or nullopt when it returns no row.
    std::optional<int64_t> QueryInt(std::string_view sql, const std::vector<SqlValue>& parameters = {});

private:
    friend class Statement;
    // The most statements kept for their next use; others are finalized when done with.
    static constexpr size_t kMaxIdleStatements = 64;

    // Takes back a statement that is done with.
    void Release(sqlite3_stmt* statement) noexcept;

    sqlite3* db_ = nullptr;
    // Prepared statements not in use, by their text.
    std::map<std::string, sqlite3_stmt*, std::less<>> idle_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless Commit ran.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace sample
