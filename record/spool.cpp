/*
 * Keeps queued job lines in an SQLite file. Open prepares the file, its tables and three reusable
 * statements. Add appends a row numbered by seq, Oldest hands back the lowest-seq row that is not
 * set aside, and Remove or SetAside then settles that row by its seq. Set-aside rows are skipped
 * by Oldest until TakeBackSetAside clears every mark at once, and Count reports the totals for a
 * given owner. All methods share the one connection that a successful Open leaves behind.
 */
#include "record/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history/unit_history.h"
#include "record/schema.h"

namespace orvel::record {

namespace {

constexpr int kSpoolFormat = 1;

}  // namespace

std::variant<std::unique_ptr<Spool>, std::string> Spool::Open(const std::string& path, const std::string& label) {
    const auto cannot = [&](const std::string& why) {
        return "a fila local do registro " + path + " não pode ser usada: " + why;
    };
    const size_t slash = path.rfind('/');
    // A path like "/x" has its slash at 0, so the root is never made; a bare file name needs no
    // folder.
    if (slash != std::string::npos && slash > 0) {
        if (auto why = MakeFolders(path.substr(0, slash))) return cannot(*why);
    }
    // This is checked before SQLite sees the path, so a folder or special file is refused with a
    // plain reason, and a missing file is let through to be created.
    if (auto why = SqliteFileProblem(path)) return cannot(*why);
    std::unique_ptr<Spool> spool(new Spool(path));
    SqliteDb& db = spool->db_;
    if (auto why = db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX)) return cannot(*why);
    std::string why;
    const auto format = db.Integer("PRAGMA user_version", why);
    if (!format) return cannot(why);
    // A new file reads user_version 0 and gets its tables below; a number above kSpoolFormat means
    // a layout this code does not know, so the file is left untouched.
    if (*format > kSpoolFormat) return cannot("feita por uma versão mais nova do OrvelTool");
    std::string columns;
    // Every record column is stored as TEXT and appended as ", name TEXT" after set_aside.
    for (const char* name : kColumns) columns += std::string(", ") + name + " TEXT";
    // Two stations of one user may open the spool at once.
    if (auto error = db.ExecWaiting("PRAGMA journal_mode=WAL")) return cannot(*error);
    // The journal mode is set on its own before this, because SQLite will not switch it inside a
    // transaction. BEGIN IMMEDIATE makes two stations that open a fresh file at once create the
    // tables one after the other. AUTOINCREMENT keeps a seq from being reused after deletes, so
    // seq order stays arrival order.
    const std::string setup = "PRAGMA synchronous=FULL; BEGIN IMMEDIATE; "
                              "CREATE TABLE IF NOT EXISTS spool_record (label TEXT NOT NULL); "
                              "CREATE TABLE IF NOT EXISTS spool (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "owner TEXT NOT NULL, set_aside TEXT" +
                              columns + "); PRAGMA user_version = " + std::to_string(kSpoolFormat) + "; COMMIT";
    if (auto error = db.Exec(setup)) {
        // The failed script may stop partway through its transaction; the rollback ends that
        // transaction before the spool object is dropped.
        db.Exec("ROLLBACK");
        return cannot(*error);
    }
    // Only the first opener's label is stored; a later open with any label leaves that row as it
    // is.
    SqliteStatement labelRow = db.Prepare(
        "INSERT INTO spool_record (label) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM spool_record)", why);
    if (!labelRow) return cannot(why);
    labelRow.Bind(1, label);
    if (sqlite3_step(labelRow.get()) != SQLITE_DONE) return cannot(db.Message());

    std::string placeholders;
    // There is one placeholder per column after the owner's, so parameter 1 is the owner and
    // column i is parameter i + 2.
    for (size_t i = 0; i < kColumnCount; ++i) placeholders += ", ?";
    spool->add_ = db.Prepare("INSERT INTO spool (owner, " + ColumnList(kColumnCount) + ") VALUES (?" + placeholders + ")", why);
    spool->oldest_ = db.Prepare(
        "SELECT seq, " + ColumnList(kColumnCount) + " FROM spool WHERE set_aside IS NULL ORDER BY seq LIMIT 1", why);
    spool->remove_ = db.Prepare("DELETE FROM spool WHERE seq = ?", why);
    if (!spool->add_ || !spool->oldest_ || !spool->remove_) return cannot(why);
    return spool;
}

std::optional<std::string> Spool::Add(const JobRecord& job, const std::string& owner) {
    const auto values = ColumnValues(job);
    // The shared statement is reset before binding to clear any earlier run, and again after the
    // step so that it holds nothing open between jobs.
    sqlite3_reset(add_.get());
    add_.Bind(1, owner);
    for (size_t i = 0; i < kColumnCount; ++i) add_.Bind(static_cast<int>(i + 2), values[i]);
    const int step = sqlite3_step(add_.get());
    sqlite3_reset(add_.get());
    // The reason carries the spool's path, so a caller can show it as it is.
    if (step != SQLITE_DONE) return path_ + ": " + db_.Message();
    return std::nullopt;
}

std::optional<Spool::Entry> Spool::Oldest(std::string& error) {
    sqlite3_reset(oldest_.get());
    const int step = sqlite3_step(oldest_.get());
    // No row is left: the queue is empty, which is reported as nullopt with `error` untouched.
    if (step == SQLITE_DONE) {
        sqlite3_reset(oldest_.get());
        return std::nullopt;
    }
    if (step != SQLITE_ROW) {
        error = path_ + ": " + db_.Message();
        sqlite3_reset(oldest_.get());
        return std::nullopt;
    }
    Entry entry;
    // Column 0 is seq; the record's columns follow from 1, each one past its index in kColumns.
    entry.seq = sqlite3_column_int64(oldest_.get(), 0);
    std::array<std::optional<std::string>, kColumnCount> columns;
    for (size_t i = 0; i < kColumnCount; ++i) columns[i] = oldest_.Column(static_cast<int>(i + 1));
    entry.job = FromColumnValues(columns);
    sqlite3_reset(oldest_.get());
    return entry;
}

std::optional<std::string> Spool::Remove(long long seq) {
    sqlite3_reset(remove_.get());
    sqlite3_bind_int64(remove_.get(), 1, seq);
    const int step = sqlite3_step(remove_.get());
    sqlite3_reset(remove_.get());
    if (step != SQLITE_DONE) return path_ + ": " + db_.Message();
    return std::nullopt;
}

std::optional<std::string> Spool::SetAside(long long seq, const std::string& why) {
    std::string error;
    SqliteStatement update = db_.Prepare("UPDATE spool SET set_aside = ? WHERE seq = ?", error);
    if (!update) return path_ + ": " + error;
    update.Bind(1, why);
    sqlite3_bind_int64(update.get(), 2, seq);
    if (sqlite3_step(update.get()) != SQLITE_DONE) return path_ + ": " + db_.Message();
    return std::nullopt;
}

std::optional<std::string> Spool::TakeBackSetAside() {
    // This clears every mark in one statement, so the whole set-aside backlog returns to Oldest's
    // queue in seq order.
    if (auto why = db_.Exec("UPDATE spool SET set_aside = NULL WHERE set_aside IS NOT NULL")) return path_ + ": " + *why;
    return std::nullopt;
}

std::optional<Spool::Counts> Spool::Count(const std::string& owner, std::string& error) {
    SqliteStatement count = db_.Prepare(
        "SELECT count(*), count(set_aside), coalesce(sum(owner = ?), 0) FROM spool", error);
    if (!count) return std::nullopt;
    count.Bind(1, owner);
    if (sqlite3_step(count.get()) != SQLITE_ROW) {
        error = path_ + ": " + db_.Message();
        return std::nullopt;
    }
    return Counts{sqlite3_column_int64(count.get(), 0), sqlite3_column_int64(count.get(), 1),
                  sqlite3_column_int64(count.get(), 2)};
}

}  // namespace orvel::record
