#pragma once
// The record's schema as numbered steps, each taking a database from the version before it
// to its own; the numbers applied are kept in the database (service_record_schema). A newer
// program upgrades an older database and keeps its rows; an older program refuses a newer
// database. Internal to the stores.
#include <string>
#include <vector>

#include "record/job_record.h"

namespace orvel::record {

enum class Dialect { Sqlite, Postgres };

// The table that holds the numbers of the steps applied.
std::string SchemaTableSql(Dialect dialect);
// The statements of step `version` (1 .. kSchemaVersion).
std::vector<std::string> SchemaStep(Dialect dialect, int version);
// How many of kColumns a database of `version` holds.
size_t ColumnsAt(int version);

// "a, b, c" of the first `count` columns.
std::string ColumnList(size_t count);

}  // namespace orvel::record
