/*
 * Thin wrappers over the SQLite C API, used by the record's store and the spool. SqliteDb holds
 * one connection; it runs scripts, prepares statements and reads single integers. SqliteStatement
 * binds optional text and reads columns back as optional text. Failures come back as one-line
 * reasons, with Code() left for callers that must tell kinds of failure apart.
 */
#include "record/sqlite_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>

namespace orvel::record {

std::optional<std::string> SqliteFileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A missing file is no problem here: the caller either creates it or reports the absence
        // itself.
        if (errno == ENOENT) return std::nullopt;
        return std::string(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) return std::string("é uma pasta");
    // stat follows symbolic links, so a link to a regular file passes, while a FIFO or device is
    // refused.
    if (!S_ISREG(info.st_mode)) return std::string("não é um arquivo comum");
    return std::nullopt;
}

void SqliteStatement::Bind(int index, const std::optional<std::string>& value) {
    // SQLITE_TRANSIENT has SQLite copy the bytes, so `value` may go away right after; nullopt
    // binds SQL NULL rather than an empty string.
    if (value) sqlite3_bind_text(statement_, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(statement_, index);
}

std::optional<std::string> SqliteStatement::Column(int index) const {
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    // NULL stays nullopt, distinct from empty text; the length comes from sqlite3_column_bytes, so
    // text with embedded NUL bytes is kept whole.
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(statement_, index)));
}

std::optional<std::string> SqliteDb::Open(const std::string& path, int flags) {
    Close();
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even on failure; its message is taken and the
        // handle closed, or the code's generic text is used when there is no handle.
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        sqlite3_close(db);
        return why;
    }
    db_ = db;
    // Extended result codes are on, so callers mask Code() with 0xFF to get the primary code.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kSqliteBusyMs);
    return std::nullopt;
}

void SqliteDb::Close() {
    // Statements are owned by their users and finalized before this.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::optional<std::string> SqliteDb::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return std::nullopt;
    std::string why = error ? error : Message();
    sqlite3_free(error);
    return why;
}

std::optional<std::string> SqliteDb::ExecWaiting(const std::string& sql) {
    // Retries every 20 ms, for up to kSqliteBusyMs, while the failure is BUSY or LOCKED; success
    // or any other error returns at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSqliteBusyMs);
    while (true) {
        auto why = Exec(sql);
        const int code = Code() & 0xff;
        if (!why || (code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= end)
            return why;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SqliteStatement SqliteDb::Prepare(const std::string& sql, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        error = Message();
        sqlite3_finalize(statement);
        return SqliteStatement();
    }
    return SqliteStatement(statement);
}

std::optional<long long> SqliteDb::Integer(const std::string& sql, std::string& error) {
    SqliteStatement statement = Prepare(sql, error);
    if (!statement) return std::nullopt;
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW) return sqlite3_column_int64(statement.get(), 0);
    // A statement that returns no row counts as 0.
    if (step == SQLITE_DONE) return 0;
    error = Message();
    return std::nullopt;
}

}  // namespace orvel::record
