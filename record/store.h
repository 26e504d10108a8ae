#pragma once
// The stores a record can live in, behind one interface: a CSV file (appended, flushed,
// never rewritten), an SQLite database (write-ahead log, one transaction per job) and a
// PostgreSQL database shared by the benches of a line. Plain C++; a store is used by one
// thread at a time, except Interrupt().
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "record/job_record.h"
#include "record/record_source.h"

namespace orvel::record {

struct StoreError {
    enum class Fault {
        Away,      // the store does not answer for now (server down, network cut, disk full)
        Settings,  // the store answers and refuses us (password, permission, not a record,
                   // a newer schema): trying again does not help until someone acts
        Line,      // the store refuses this one line (its data); others may go
    };
    std::string text;  // one line for the operator; never holds a password
    Fault fault = Fault::Away;
};

// Which jobs a read returns, oldest first.
struct ReadFilter {
    std::string sinceUtc;  // IsoUtc, inclusive; empty: from the first
    std::string untilUtc;  // IsoUtc, exclusive; empty: to the last
    std::string unitCode;  // UnitCode; empty: every unit
};

enum class OpenMode {
    Write,  // the station: a missing file or database schema is made, an older one upgraded
    Read,   // the report: the record must exist; its schema is upgraded only if older
};

class Store {
public:
    virtual ~Store() = default;
    // Opens the file or connects, and brings the schema to this program's version (a newer
    // one is refused: Settings). Called again after an error, it starts afresh.
    virtual std::optional<StoreError> Open(OpenMode mode) = 0;
    // Keeps one job, whole or not at all. A job whose id the store already holds is kept
    // once (CSV: a job whose line ends the file is not appended again). Opens first when
    // needed.
    virtual std::optional<StoreError> Write(const JobRecord& job) = 0;
    // Every job `filter` selects, oldest first (by end time), one call of `row` each.
    virtual std::optional<StoreError> Read(const ReadFilter& filter, const std::function<void(JobRecord&&)>& row) = 0;
    // Breaks off a call under way on another thread (a query waiting on a dead network).
    virtual void Interrupt() {}
};

// The store `source` names, not opened yet.
std::unique_ptr<Store> MakeStore(const RecordSource& source);

// The number of the newest schema this program knows (service_record_schema holds the
// numbers applied to a database, one row each).
constexpr int kSchemaVersion = 2;

// Test seam: a store whose Open() brings a new database only up to `version` (an older
// program's schema), and writes only that version's columns. The CSV store has no versions.
std::unique_ptr<Store> MakeStoreAtVersion(const RecordSource& source, int version);

}  // namespace orvel::record
