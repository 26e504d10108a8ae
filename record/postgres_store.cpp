// The record in a PostgreSQL database shared by every bench of a line. libpq reads the URL
// and finds the password as it always does (in the URL, PGPASSFILE, ~/.pgpass); we add time
// bounds of our own ahead of it, which the URL may override.
#include <libpq-fe.h>

#include <mutex>
#include <vector>

#include "record/schema.h"
#include "record/store.h"
#include "record/stores.h"

namespace orvel::record {

namespace {

// Any number, the same in every station: one station at a time brings the schema up.
constexpr long long kSchemaLockKey = 0x4F52564C52454344;  // "ORVLRECD"

const char* const kTimeFormat = "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'";

struct Result {
    explicit Result(PGresult* result) : get(result) {}
    ~Result() { PQclear(get); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get;
};

// The first line of libpq's message: what failed; the lines after it are hints.
std::string OneLine(std::string text) {
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

class PostgresStore : public Store {
public:
    PostgresStore(std::string url, std::string label, int version)
        : url_(std::move(url)), label_(std::move(label)), secrets_(UrlSecrets(url_)), version_(version) {}
    ~PostgresStore() override { Close(); }

    std::optional<StoreError> Open(OpenMode mode) override {
        Close();
        // Before the URL, so that the URL's own settings win: a connection attempt is
        // bounded, and a network cut is found within seconds, not when TCP gives up.
        const char* keywords[] = {"connect_timeout",  "application_name", "keepalives", "keepalives_idle",
                                  "keepalives_interval", "keepalives_count", "tcp_user_timeout", "options",
                                  "dbname",           nullptr};
        const char* values[] = {"5", "orvel-station", "1", "10", "5", "3", "15000", "-c statement_timeout=30000",
                                url_.c_str(), nullptr};
        PGconn* conn = PQconnectdbParams(keywords, values, 1);
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string why = conn ? PQerrorMessage(conn) : "sem memória";
            // Refused by a server that answers (password, database, permission), or settings
            // libpq cannot use (an unknown sslmode): a fault of the settings. No answer at all:
            // the server is away for now.
            const PGPing ping = PQpingParams(keywords, values, 1);
            const bool answered = (conn && PQconnectionNeedsPassword(conn)) || ping == PQPING_OK ||
                                  ping == PQPING_NO_ATTEMPT;
            PQfinish(conn);
            return Error(why, answered ? StoreError::Fault::Settings : StoreError::Fault::Away);
        }
        // The server's notices ("already exists, skipping") are no news for the operator.
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        {
            std::lock_guard lock(cancelMutex_);
            conn_ = conn;
            cancel_ = PQgetCancel(conn_);
        }
        if (auto error = Migrate(mode)) {
            Close();
            return error;
        }
        if (mode == OpenMode::Write) {
            const size_t columns = ColumnsAt(version_);
            std::string sql = "INSERT INTO service_record (" + ColumnList(columns) + ") VALUES (";
            for (size_t i = 0; i < columns; ++i) sql += (i ? ", $" : "$") + std::to_string(i + 1);
            sql += ") ON CONFLICT (job_id) DO NOTHING";
            Result prepared(PQprepare(conn_, "orvel_insert", sql.c_str(), static_cast<int>(columns), nullptr));
            if (PQresultStatus(prepared.get) != PGRES_COMMAND_OK) {
                auto error = FromResult(prepared.get);
                Close();
                return error;
            }
            prepared_ = true;
        }
        return std::nullopt;
    }

    std::optional<StoreError> Write(const JobRecord& job) override {
        if (!conn_ || !prepared_) {
            if (auto error = Open(OpenMode::Write)) return error;
        }
        const auto values = ColumnValues(job);
        const size_t columns = ColumnsAt(version_);
        std::vector<const char*> params;
        for (size_t i = 0; i < columns; ++i) params.push_back(values[i] ? values[i]->c_str() : nullptr);
        Result result(PQexecPrepared(conn_, "orvel_insert", static_cast<int>(columns), params.data(), nullptr,
                                     nullptr, 0));
        if (PQresultStatus(result.get) == PGRES_COMMAND_OK) return std::nullopt;
        auto error = FromResult(result.get);
        if (error.fault != StoreError::Fault::Line) Close();
        return error;
    }

    std::optional<StoreError> Read(const ReadFilter& filter, const std::function<void(JobRecord&&)>& row) override {
        if (!conn_) {
            if (auto error = Open(OpenMode::Read)) return error;
        }
        std::string sql = "SELECT ";
        for (size_t i = 0; i < kColumnCount; ++i) {
            const std::string name = kColumns[i];
            if (i) sql += ", ";
            if (i == kTimeColumn || i == kStartedColumn)
                sql += "to_char(" + name + " AT TIME ZONE 'UTC', " + kTimeFormat + ")";
            else if (i == kDurationColumn)
                sql += name + "::text";
            else
                sql += name;
        }
        sql += " FROM service_record WHERE true";
        std::vector<std::string> values;
        const auto param = [&](const std::string& value) {
            values.push_back(value);
            return "$" + std::to_string(values.size());
        };
        if (!filter.sinceUtc.empty()) sql += " AND time_utc >= " + param(filter.sinceUtc) + "::timestamptz";
        if (!filter.untilUtc.empty()) sql += " AND time_utc < " + param(filter.untilUtc) + "::timestamptz";
        if (!filter.unitCode.empty())
            sql += " AND unit_id IN (" + param(filter.unitCode) + ", " + param(SpacedUnitId(filter.unitCode)) + ")";
        sql += " ORDER BY time_utc, job_id";
        std::vector<const char*> params;
        for (const std::string& value : values) params.push_back(value.c_str());
        if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                               nullptr, 0))
            return Error(PQerrorMessage(conn_), StoreError::Fault::Away);
        // Row by row: a report over a long record never holds it all at once.
        PQsetSingleRowMode(conn_);
        std::optional<StoreError> error;
        while (PGresult* raw = PQgetResult(conn_)) {
            Result result(raw);
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_SINGLE_TUPLE) {
                if (error) continue;
                std::array<std::optional<std::string>, kColumnCount> columns;
                for (size_t i = 0; i < kColumnCount; ++i) {
                    const int column = static_cast<int>(i);
                    if (!PQgetisnull(raw, 0, column)) columns[i] = std::string(PQgetvalue(raw, 0, column));
                }
                row(FromColumnValues(columns));
            } else if (status != PGRES_TUPLES_OK && !error) {
                error = FromResult(raw);
            }
        }
        return error;
    }

    void Interrupt() override {
        std::lock_guard lock(cancelMutex_);
        if (!cancel_) return;
        char why[256];
        PQcancel(cancel_, why, sizeof why);
    }

private:
    void Close() {
        std::lock_guard lock(cancelMutex_);
        if (cancel_) PQfreeCancel(cancel_);
        cancel_ = nullptr;
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        prepared_ = false;
    }

    StoreError Error(const std::string& why, StoreError::Fault fault) const {
        return {Scrub("registro " + label_ + ": " + OneLine(why), secrets_), fault};
    }

    // Away for now: the connection, the server's resources or its operator (a restart, a
    // cancelled statement), a conflict with another transaction. Anything else about one
    // line (its data, a constraint) is that line's lasting fault.
    StoreError FromResult(const PGresult* result) {
        const char* message = result ? PQresultErrorMessage(result) : "";
        const std::string why = *message ? message : (conn_ ? PQerrorMessage(conn_) : "sem conexão");
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK || !state) return Error(why, StoreError::Fault::Away);
        const std::string cls = std::string(state).substr(0, 2);
        if (cls == "22" || cls == "23") return Error(why, StoreError::Fault::Line);
        // No right to a table, no such table: the database's settings.
        if (cls == "42") return Error(why, StoreError::Fault::Settings);
        return Error(why, StoreError::Fault::Away);
    }

    std::optional<long long> Integer(const char* sql, std::optional<StoreError>& error) {
        Result result(PQexec(conn_, sql));
        if (PQresultStatus(result.get) != PGRES_TUPLES_OK) {
            error = FromResult(result.get);
            return std::nullopt;
        }
        if (PQntuples(result.get) < 1 || PQgetisnull(result.get, 0, 0)) return 0;
        return std::atoll(PQgetvalue(result.get, 0, 0));
    }

    bool Command(const std::string& sql, std::optional<StoreError>& error) {
        Result result(PQexec(conn_, sql.c_str()));
        if (PQresultStatus(result.get) == PGRES_COMMAND_OK || PQresultStatus(result.get) == PGRES_TUPLES_OK) return true;
        error = FromResult(result.get);
        // Refused while bringing the schema up (no right to make a table): the settings' fault.
        if (error->fault == StoreError::Fault::Line) error->fault = StoreError::Fault::Settings;
        return false;
    }

    std::optional<StoreError> Migrate(OpenMode mode) {
        std::optional<StoreError> error;
        // The common case, a current schema, reads one number and changes nothing.
        const auto exists = Integer("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                                    "AND tablename = 'service_record_schema'",
                                    error);
        if (!exists) return error;
        if (*exists > 0) {
            const auto version = Integer("SELECT coalesce(max(version), 0) FROM service_record_schema", error);
            if (!version) return error;
            if (*version == version_) return std::nullopt;
        } else if (mode == OpenMode::Read) {
            return StoreError{"registro " + label_ + ": não é um registro do orvel-station (falta a tabela service_record)",
                              StoreError::Fault::Settings};
        }
        if (!Command("BEGIN", error)) return error;
        const auto fail = [&]() {
            Result rollback(PQexec(conn_, "ROLLBACK"));
            return error;
        };
        if (!Command("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLockKey) + ")", error)) return fail();
        if (!Command(SchemaTableSql(Dialect::Postgres), error)) return fail();
        const auto version = Integer("SELECT coalesce(max(version), 0) FROM service_record_schema", error);
        if (!version) return fail();
        if (*version > version_) {
            error = StoreError{"registro " + label_ + ": o esquema do banco é a versão " + std::to_string(*version) +
                                   " e este programa conhece até a " + std::to_string(version_) +
                                   ": atualize o OrvelTool",
                               StoreError::Fault::Settings};
            return fail();
        }
        for (int step = static_cast<int>(*version) + 1; step <= version_; ++step) {
            for (const std::string& statement : SchemaStep(Dialect::Postgres, step))
                if (!Command(statement, error)) return fail();
            if (!Command("INSERT INTO service_record_schema (version) VALUES (" + std::to_string(step) + ")", error))
                return fail();
        }
        if (!Command("COMMIT", error)) return fail();
        return std::nullopt;
    }

    const std::string url_;
    const std::string label_;
    const std::vector<std::string> secrets_;
    const int version_;
    PGconn* conn_ = nullptr;
    bool prepared_ = false;
    std::mutex cancelMutex_;
    PGcancel* cancel_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> MakePostgresStore(const std::string& url, const std::string& label, int version) {
    return std::make_unique<PostgresStore>(url, label, version);
}

}  // namespace orvel::record
