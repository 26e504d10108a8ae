// The record in an SQLite file: write-ahead log (readers never wait for the station), a full
// sync at each commit, one transaction per job, a busy time-out for a second writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/schema.h"
#include "record/sqlite_util.h"
#include "record/store.h"
#include "record/stores.h"

namespace orvel::record {

namespace {

// Puts one record file behind the Store interface. Open readies the connection for reading or
// writing and brings the schema to version_, Write inserts one job in its own transaction, and
// Read streams filtered rows to a callback. Write and Read each open the file first when they need
// to.
class SqliteStore : public Store {
public:
    SqliteStore(std::string path, int version) : path_(std::move(path)), version_(version) {}

    std::optional<StoreError> Open(OpenMode mode) override {
        // The old insert statement is released before the connection it belongs to is closed, so
        // Open can be called again on a live store.
        insert_ = SqliteStatement();
        db_.Close();
        // Only a regular file: a FIFO or a device is never handed to SQLite.
        if (auto why = SqliteFileProblem(path_)) return Lasting(*why);
        // A read never creates the file; a missing one is reported as a settings fault instead.
        if (mode == OpenMode::Read && ::access(path_.c_str(), F_OK) != 0)
            return Lasting(errno == ENOENT ? "não existe (nenhuma unidade registrada nele ainda?)"
                                           : std::strerror(errno));
        // Only a write may create the file. A read opens read-write when it can, so that an
        // outdated schema can still be upgraded.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (mode == OpenMode::Write ? SQLITE_OPEN_CREATE : 0);
        if (auto why = db_.Open(path_, flags)) {
            if (mode == OpenMode::Write) return Away(*why);
            // Someone else's record, readable only: enough for a report.
            if (auto again = db_.Open(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX)) return Away(*again);
        }
        // Write-ahead logging is requested only when writing; the mode stays in the file, and
        // readers then do not wait for the station.
        if (mode == OpenMode::Write) {
            if (auto why = db_.ExecWaiting("PRAGMA journal_mode=WAL")) return Failed(*why);
        }
        if (auto why = db_.Exec("PRAGMA synchronous=FULL")) return Failed(*why);
        // A failed migration closes the connection, so the next Write or Read opens the file
        // afresh.
        if (auto error = Migrate(mode)) {
            db_.Close();
            return error;
        }
        std::string why;
        // A smaller version_ inserts only the first ColumnsAt(version_) columns, e.g. 12 for
        // version 1.
        const size_t columns = ColumnsAt(version_);
        std::string sql = "INSERT INTO service_record (" + ColumnList(columns) + ") VALUES (";
        for (size_t i = 0; i < columns; ++i) sql += i ? ", ?" : "?";
        // A job_id that is already present is left as it is and the step still succeeds, so a job
        // written twice gives one row and no error.
        sql += ") ON CONFLICT (job_id) DO NOTHING";
        if (mode == OpenMode::Write) {
            insert_ = db_.Prepare(sql, why);
            if (!insert_) return Failed(why);
        }
        return std::nullopt;
    }

    std::optional<StoreError> Write(const JobRecord& job) override {
        // A store opened only for reading has no insert statement; reopening in write mode closes
        // that connection and prepares one.
        if (!insert_) {
            if (auto error = Open(OpenMode::Write)) return error;
        }
        const auto values = ColumnValues(job);
        // IMMEDIATE takes the write lock at once, waiting up to the busy time-out for a second
        // writer, so a busy file fails here, before any row is touched.
        if (auto why = db_.Exec("BEGIN IMMEDIATE")) return Away(*why);
        sqlite3_reset(insert_.get());
        for (size_t i = 0; i < ColumnsAt(version_); ++i) insert_.Bind(static_cast<int>(i + 1), values[i]);
        const int step = sqlite3_step(insert_.get());
        sqlite3_reset(insert_.get());
        if (step != SQLITE_DONE) {
            // The reason is read before ROLLBACK, which would replace the connection's message.
            const std::string why = db_.Message();
            db_.Exec("ROLLBACK");
            return Away(why);
        }
        if (auto why = db_.Exec("COMMIT")) {
            db_.Exec("ROLLBACK");
            return Away(*why);
        }
        return std::nullopt;
    }

    std::optional<StoreError> Read(const ReadFilter& filter, const std::function<void(JobRecord&&)>& row) override {
        if (!db_) {
            if (auto error = Open(OpenMode::Read)) return error;
        }
        std::string sql = "SELECT " + ColumnList(kColumnCount) + " FROM service_record WHERE 1 = 1";
        std::vector<std::optional<std::string>> values;
        // since is inclusive and until is exclusive, so a whole local day is the range from its
        // start up to, but not including, the next day's start.
        if (!filter.sinceUtc.empty()) {
            sql += " AND time_utc >= ?";
            values.push_back(filter.sinceUtc);
        }
        if (!filter.untilUtc.empty()) {
            sql += " AND time_utc < ?";
            values.push_back(filter.untilUtc);
        }
        if (!filter.unitCode.empty()) {
            // Both forms a record may hold the id in; the index serves both.
            sql += " AND unit_id IN (?, ?)";
            values.push_back(filter.unitCode);
            values.push_back(SpacedUnitId(filter.unitCode));
        }
        // rowid breaks ties between jobs with the same time_utc, in the order they were inserted.
        sql += " ORDER BY time_utc, rowid";
        std::string why;
        SqliteStatement select = db_.Prepare(sql, why);
        if (!select) return Failed(why);
        for (size_t i = 0; i < values.size(); ++i) select.Bind(static_cast<int>(i + 1), values[i]);
        int step;
        while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
            std::array<std::optional<std::string>, kColumnCount> columns;
            for (size_t i = 0; i < kColumnCount; ++i) columns[i] = select.Column(static_cast<int>(i));
            row(FromColumnValues(columns));
        }
        // A step that ends with neither ROW nor DONE is an error, raised after some rows may
        // already have reached `row`.
        if (step != SQLITE_DONE) return Failed(db_.Message());
        return std::nullopt;
    }

private:
    StoreError Lasting(const std::string& why) const {
        return {"registro " + path_ + ": " + why, StoreError::Fault::Settings};
    }
    StoreError Away(const std::string& why) const { return {"registro " + path_ + ": " + why, StoreError::Fault::Away}; }
    // Not a database at all, a damaged one, or one we may not write: no retry mends it.
    StoreError Failed(const std::string& why) const {
        // Extended codes are on, so the low byte gives the primary code; any read-only variant,
        // for example, counts as SQLITE_READONLY.
        const int code = db_.Code() & 0xFF;
        const bool settings = code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_READONLY ||
                              code == SQLITE_PERM || code == SQLITE_AUTH;
        return {"registro " + path_ + ": " + why, settings ? StoreError::Fault::Settings : StoreError::Fault::Away};
    }

    // Brings the file from its recorded version up to version_ inside one immediate transaction,
    // so either every missing step and its version row lands or none does.
    std::optional<StoreError> Migrate(OpenMode mode) {
        std::string why;
        // A report on a record that is current changes nothing in it.
        if (mode == OpenMode::Read) {
            // A read first checks without a transaction: a file that lacks the version table is
            // not a record, and one already at version_ is left untouched.
            const auto tables = db_.Integer(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'service_record_schema'", why);
            if (!tables) return Failed(why);
            if (*tables == 0) return Lasting("não é um registro do orvel-station");
            const auto version = db_.Integer("SELECT coalesce(max(version), 0) FROM service_record_schema", why);
            if (!version) return Failed(why);
            if (*version == version_) return std::nullopt;
        }
        // An older or newer file falls through to the locked path below, which upgrades the older
        // one and refuses the newer one.
        if (auto error = db_.Exec("BEGIN IMMEDIATE")) return Failed(*error);
        auto fail = [&](StoreError error) {
            db_.Exec("ROLLBACK");
            return error;
        };
        // This creates the version table on a new file, which then reads as version 0.
        if (auto error = db_.Exec(SchemaTableSql(Dialect::Sqlite))) return fail(Failed(*error));
        const auto version = db_.Integer("SELECT coalesce(max(version), 0) FROM service_record_schema", why);
        if (!version) return fail(Failed(why));
        if (*version > version_)
            return fail(Lasting("o esquema do banco é a versão " + std::to_string(*version) +
                                " e este programa conhece até a " + std::to_string(version_) +
                                ": atualize o OrvelTool"));
        // From version 0 with version_ 2, this runs steps 1 and 2, each followed by its own
        // version row stamped in UTC as YYYY-MM-DDTHH:MM:SSZ.
        for (int step = static_cast<int>(*version) + 1; step <= version_; ++step) {
            for (const std::string& statement : SchemaStep(Dialect::Sqlite, step))
                if (auto error = db_.Exec(statement)) return fail(Failed(*error));
            if (auto error = db_.Exec("INSERT INTO service_record_schema (version, applied_utc) VALUES (" +
                                      std::to_string(step) + ", strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))"))
                return fail(Failed(*error));
        }
        if (auto error = db_.Exec("COMMIT")) return fail(Failed(*error));
        return std::nullopt;
    }

    std::string path_;
    int version_;
    SqliteDb db_;
    SqliteStatement insert_;
};

}  // namespace

// Hands the caller a store that opens nothing until its first Open, Write or Read.
std::unique_ptr<Store> MakeSqliteStore(const std::string& path, int version) {
    return std::make_unique<SqliteStore>(path, version);
}

}  // namespace orvel::record
