#pragma once
// One job of orvel-station as its record keeps it: the service record's columns (the CSV's),
// and where, when, by whom and with what the job was done. Plain C++.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "history/unit_history.h"

namespace orvel::record {

struct JobRecord {
    ServiceRecord line;             // time_utc is the job's end
    std::string jobId;              // unique per job: a second send of it is harmless
    std::string station;            // the host name of the bench
    std::string slot;               // the port as the station watches it
    std::string startedUtc;         // IsoUtc; empty when unknown
    std::optional<double> duration; // seconds from start to end; nullopt when unknown
    std::string profile;            // file name of --profile; empty: the check-and-repair
    std::string profileXor8;        // HexXor8 / HexSum32 of the profile's image
    std::string profileSum32;
    std::string operatorName;
};

// What every record line of one station's run says besides the unit's own facts.
struct RunFacts {
    std::string station;       // the host name
    std::string operatorName;
    std::string profile;       // the profile's file name; empty without one
    std::string profileXor8;   // of the profile's image
    std::string profileSum32;
};

// The job of `line`, served on `slot` from `started` for `duration`, with a fresh job id.
JobRecord MakeJob(const ServiceRecord& line, const RunFacts& run, const std::string& slot,
                  std::chrono::system_clock::time_point started, std::chrono::duration<double> duration);

// The columns of the record's table, in the order every store and the spool keep them.
// The first twelve are the job id and the CSV's columns; the rest came with schema version 2.
constexpr size_t kColumnCount = 20;
extern const std::array<const char*, kColumnCount> kColumns;
constexpr size_t kDurationColumn = 15;
constexpr size_t kStartedColumn = 14;
constexpr size_t kTimeColumn = 1;

// Every column as text, in the order of kColumns; nullopt for SQL's NULL (an unknown
// duration or start, and the later columns when empty). The duration in seconds with
// millisecond precision.
std::array<std::optional<std::string>, kColumnCount> ColumnValues(const JobRecord& job);
// The reverse: a job from the columns' texts (NULL as nullopt).
JobRecord FromColumnValues(const std::array<std::optional<std::string>, kColumnCount>& values);

// A fresh random job id, a version 4 UUID in text ("1b4e28ba-2fa1-41d2-883f-0016d3cca427").
std::string NewJobId();

// `text` as valid UTF-8 without NUL: every byte that is not part of a valid sequence (and
// NUL) becomes U+FFFD. What a child or a path says can then go into any database.
std::string CleanText(std::string_view text);
// Every text field of `job` through CleanText.
JobRecord Cleaned(JobRecord job);

// The unit id as 24 upper-case hexadecimal digits, from the three groups the identifier
// list shows, or from the 24 digits alone (blanks anywhere ignored, any case); nullopt when
// it is neither.
std::optional<std::string> UnitCode(std::string_view id);
// "4F52564C 53494D00 00000001" from the 24 digits.
std::string SpacedUnitId(const std::string& code);

}  // namespace orvel::record
