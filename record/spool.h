#pragma once
// Where a record's lines wait on this machine until the record has them: an SQLite file in
// the user's state folder, one per record, which every station of the user writing to that
// record shares. Lines leave it in the order they came. A line the record refuses (its data)
// is set aside, kept, and tried again by the next station that starts. Plain C++.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "record/job_record.h"
#include "record/sqlite_util.h"

namespace orvel::record {

class Spool {
public:
    // Opens the spool at `path` (its folder made, mode 0700, when missing) for the record
    // `label`, which the file keeps so that it says whose lines it holds. Why not, in one line.
    static std::variant<std::unique_ptr<Spool>, std::string> Open(const std::string& path, const std::string& label);

    // Keeps `job` at the end, durably, marked as `owner`'s (the station that served it).
    std::optional<std::string> Add(const JobRecord& job, const std::string& owner);

    struct Entry {
        long long seq = 0;
        JobRecord job;
    };
    // The oldest line that is not set aside; nullopt when none (or on failure, `error` set).
    std::optional<Entry> Oldest(std::string& error);
    // The line has reached the record.
    std::optional<std::string> Remove(long long seq);
    // The record refused the line for `why`: it stays here, passed over until TakeBackSetAside.
    std::optional<std::string> SetAside(long long seq, const std::string& why);
    // Lines set aside go back in the queue (a newer station, a mended database may take them).
    std::optional<std::string> TakeBackSetAside();

    struct Counts {
        long long waiting = 0;   // every line here, set aside or not
        long long setAside = 0;
        long long own = 0;       // of `owner`
    };
    std::optional<Counts> Count(const std::string& owner, std::string& error);

    const std::string& Path() const { return path_; }

private:
    explicit Spool(std::string path) : path_(std::move(path)) {}
    std::string path_;
    SqliteDb db_;
    SqliteStatement add_, oldest_, remove_;
};

}  // namespace orvel::record
