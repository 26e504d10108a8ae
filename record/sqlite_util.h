#pragma once
// Small owners of SQLite's handles, for the SQLite store and the spool.
#include <sqlite3.h>

#include <optional>
#include <string>

namespace orvel::record {

class SqliteStatement {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    SqliteStatement(SqliteStatement&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }
    SqliteStatement& operator=(SqliteStatement&& other) noexcept {
        std::swap(statement_, other.statement_);
        return *this;
    }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement() { sqlite3_finalize(statement_); }
    sqlite3_stmt* get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

    // Binds `value` (nullopt: NULL) to parameter `index` (from 1).
    void Bind(int index, const std::optional<std::string>& value);
    // The column's text; nullopt for NULL.
    std::optional<std::string> Column(int index) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteDb {
public:
    SqliteDb() = default;
    SqliteDb(SqliteDb&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    SqliteDb& operator=(SqliteDb&& other) noexcept {
        std::swap(db_, other.db_);
        return *this;
    }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    ~SqliteDb() { Close(); }

    // Opens `path` with `flags` (SQLITE_OPEN_*); SQLite's message when it cannot.
    std::optional<std::string> Open(const std::string& path, int flags);
    void Close();
    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

    // Runs `sql` (one or more statements, no parameters); SQLite's message on failure.
    std::optional<std::string> Exec(const std::string& sql);
    // Exec, tried again while another connection holds the lock it needs, for up to
    // kSqliteBusyMs: for a statement that needs a lock while it already reads (turning the
    // file to a write-ahead log does), for which SQLite never waits on its own.
    std::optional<std::string> ExecWaiting(const std::string& sql);
    // A prepared statement; empty (and `error` set) when `sql` does not prepare.
    SqliteStatement Prepare(const std::string& sql, std::string& error);
    // The first column of the first row of `sql` as an integer; nullopt on failure.
    std::optional<long long> Integer(const std::string& sql, std::string& error);
    std::string Message() const { return db_ ? sqlite3_errmsg(db_) : "sem banco de dados"; }
    int Code() const { return db_ ? sqlite3_errcode(db_) : SQLITE_ERROR; }

private:
    sqlite3* db_ = nullptr;
};

// Why `path` cannot be an SQLite file: it exists and is no regular file (a FIFO, a device,
// a folder). Looked at with stat(), never opened: closing a descriptor of a database file
// would drop the locks every connection of this process holds on it, and SQLite would then
// let another process delete the write-ahead log under them.
std::optional<std::string> SqliteFileProblem(const std::string& path);

// How long a writer waits for another one's transaction before it gives up on this try.
constexpr int kSqliteBusyMs = 10000;

}  // namespace orvel::record
