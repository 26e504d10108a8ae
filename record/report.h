#pragma once
// orvel-station --report: what a record says, per local day and station (jobs served, OK,
// ERRO, yield, median and mean cycle time, the commonest failure reasons), or every job of
// one unit on every bench, oldest first; as text or as CSV for a spreadsheet. Reads any of
// the three stores. Plain C++.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "record/job_record.h"
#include "record/record_source.h"
#include "record/store.h"

namespace orvel::record {

constexpr size_t kTopFailures = 3;

struct GroupSummary {
    std::string day;      // AAAA-MM-DD in local time; empty for a total
    std::string station;  // empty when the record does not say (a CSV) and for a total
    int served = 0;
    int ok = 0;
    int failed = 0;
    std::optional<double> medianSeconds;  // of the jobs whose cycle time the record has
    std::optional<double> meanSeconds;
    std::vector<std::pair<std::string, int>> failures;  // the commonest reasons, most first
    double YieldPercent() const { return served ? 100.0 * ok / served : 0.0; }
};

// Jobs in, summaries out.
class Summary {
public:
    void Add(const JobRecord& job);
    // One per local day and station, by day, then station.
    std::vector<GroupSummary> Groups() const;
    // Every job added.
    GroupSummary Total() const;

private:
    struct Tally {
        int served = 0, ok = 0;
        std::vector<double> seconds;
        std::map<std::string, int> reasons;
        void Add(const JobRecord& job);
        GroupSummary Summarize(std::string day, std::string station) const;
    };
    std::map<std::pair<std::string, std::string>, Tally> groups_;  // by (day, station)
    Tally total_;
};

struct ReportRequest {
    std::string since;  // AAAA-MM-DD, a local day, inclusive; empty: from the first job
    std::string until;  // AAAA-MM-DD, inclusive; empty: to the last job
    std::string unit;   // the unit id as given; empty: the summary
    bool csv = false;
};

// The filter a request asks for; the reason in one line when a date or the id is not valid.
std::variant<ReadFilter, std::string> ReportFilter(const ReportRequest& request);

// The local day ("2026-12-12") of an IsoUtc time; the text itself when it is not one.
std::string LocalDay(const std::string& isoUtc);
// "2026-12-12 19:05:59" in local time, likewise.
std::string LocalTime(const std::string& isoUtc);

std::string SummaryText(const std::string& label, const ReportRequest& request, const std::vector<GroupSummary>& groups,
                        const GroupSummary& total);
std::string SummaryCsv(const std::vector<GroupSummary>& groups, const GroupSummary& total);
std::string UnitText(const std::string& label, const std::string& unitCode, const std::vector<JobRecord>& jobs);
std::string UnitCsv(const std::vector<JobRecord>& jobs);

// A field for a CSV a spreadsheet opens: RFC 4180 quoting, and a text a spreadsheet would
// take for a formula (=, +, -, @ first) kept as text by a leading apostrophe.
std::string SpreadsheetField(const std::string& text);

// The whole report of `source` on `out`: 0; or the reason in one line on `err` and 2.
int RunReport(const RecordSource& source, const ReportRequest& request, std::FILE* out, std::FILE* err);

// The line's totals for the local day of `now`, every station together (for a window that
// shows them); the reason in one line when the record cannot be read.
std::variant<GroupSummary, std::string> DayTotals(const RecordSource& source, std::chrono::system_clock::time_point now);

}  // namespace orvel::record
