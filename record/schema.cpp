/*
 * Spells out the record's schema as SQL text for SQLite and Postgres: the table that lists the
 * applied step numbers, the statements of each numbered step, and the column lists the stores
 * build their INSERT and SELECT from. The SQLite store runs each step's statements in order and
 * then inserts that step's number, so a step only ever runs on a database at the version just
 * before it.
 */
#include "record/schema.h"

#include "record/store.h"

namespace orvel::record {

std::string SchemaTableSql(Dialect dialect) {
    // On Postgres applied_utc fills itself from now(); the SQLite table has no default, so whoever
    // inserts a version row must supply the time.
    return dialect == Dialect::Sqlite
               ? "CREATE TABLE IF NOT EXISTS service_record_schema (version INTEGER PRIMARY KEY, "
                 "applied_utc TEXT NOT NULL)"
               : "CREATE TABLE IF NOT EXISTS service_record_schema (version integer PRIMARY KEY, "
                 "applied_utc timestamptz NOT NULL DEFAULT now())";
}

std::vector<std::string> SchemaStep(Dialect dialect, int version) {
    const bool pg = dialect == Dialect::Postgres;
    // Times are timestamptz on Postgres and plain TEXT on SQLite.
    const std::string time = pg ? "timestamptz" : "TEXT";
    switch (version) {
    case 1:
        // The CSV's columns, keyed by the job.
        return {"CREATE TABLE service_record ("
                "job_id text PRIMARY KEY NOT NULL, "
                "time_utc " + time + " NOT NULL, "
                "port text NOT NULL DEFAULT '', "
                "unit_id text NOT NULL DEFAULT '', "
                "hardware text NOT NULL DEFAULT '', "
                "firmware_before text NOT NULL DEFAULT '', "
                "firmware_after text NOT NULL DEFAULT '', "
                "configuration text NOT NULL DEFAULT '', "
                "config_xor8 text NOT NULL DEFAULT '', "
                "config_sum32 text NOT NULL DEFAULT '', "
                "result text NOT NULL, "
                "reason text NOT NULL DEFAULT '')"};
    case 2: {
        // Where, when, by whom and with what; and what the report looks jobs up by.
        const std::string duration = pg ? "double precision" : "REAL";
        const std::vector<std::pair<const char*, std::string>> added = {
            {"station", "text"}, {"slot", "text"},        {"started_utc", time},    {"duration_s", duration},
            {"profile", "text"}, {"profile_xor8", "text"}, {"profile_sum32", "text"}, {"operator", "text"}};
        std::vector<std::string> statements;
        // Postgres takes all eight columns in one statement, e.g. "ALTER TABLE service_record ADD
        // COLUMN station text, ADD COLUMN slot text, …"; the separating comma is left out only for
        // i = 0.
        if (pg) {
            std::string alter = "ALTER TABLE service_record";
            for (size_t i = 0; i < added.size(); ++i)
                alter += std::string(i ? "," : "") + " ADD COLUMN " + added[i].first + " " + added[i].second;
            statements.push_back(alter);
        } else {
            // SQLite adds one column per statement.
            for (const auto& [name, type] : added)
                statements.push_back("ALTER TABLE service_record ADD COLUMN " + std::string(name) + " " + type);
        }
        // These two indexes back the unit_id IN (…) lookup and the time_utc range and ordering
        // that the store's Read uses.
        statements.push_back("CREATE INDEX service_record_unit_id ON service_record (unit_id)");
        statements.push_back("CREATE INDEX service_record_time_utc ON service_record (time_utc)");
        return statements;
    }
    default:
        // A version with no step here yields no statements.
        return {};
    }
}

// 12 is the number of columns that step 1 creates; from step 2 on, the table holds every column of
// kColumns.
size_t ColumnsAt(int version) { return version >= 2 ? kColumnCount : 12; }

std::string ColumnList(size_t count) {
    std::string list;
    // For count 2 this gives the first two names of kColumns joined as "a, b"; count 0 gives an
    // empty string.
    for (size_t i = 0; i < count; ++i) list += std::string(i ? ", " : "") + kColumns[i];
    return list;
}

}  // namespace orvel::record
