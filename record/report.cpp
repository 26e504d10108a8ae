/*
 * Builds the operator's reports from a record. RunReport turns the request into a ReadFilter,
 * opens the store read-only and streams its jobs either into a list for one unit or into a Summary
 * that tallies them per local day and station, plus a total. Each tally becomes a GroupSummary
 * with served, OK and failed counts, the median and mean cycle, and the commonest failure reasons.
 * These are printed as aligned text or as CSV whose fields cannot start a spreadsheet formula.
 * Times are stored as UTC ISO text and shown in local time, and DayTotals reuses the same reading
 * path for today's total.
 */
#include "record/report.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "record/store.h"

namespace orvel::record {

namespace {

// "2026-12-12T22:05:59Z" -> seconds since the epoch.
std::optional<time_t> ParseIsoUtc(const std::string& text) {
    std::tm tm{};
    // Only the exact 20-character "YYYY-MM-DDTHH:MM:SSZ" shape passes. The digit check below means
    // stoi never meets a sign, a space or a letter.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const auto number = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(5, 2) - 1;
    tm.tm_mday = number(8, 2);
    tm.tm_hour = number(11, 2);
    tm.tm_min = number(14, 2);
    tm.tm_sec = number(17, 2);
    // timegm reads the fields as UTC, where mktime would read them as local time.
    return timegm(&tm);
}

std::string FormatLocal(time_t when, const char* format) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[64];
    // The formats passed here give at most 19 characters ("%Y-%m-%d %H:%M:%S"), well within the
    // buffer.
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

std::string IsoOf(time_t when) { return IsoUtc(std::chrono::system_clock::from_time_t(when)); }

// The start of local day "AAAA-MM-DD" plus `days`, as IsoUtc; nullopt when it is no date.
std::optional<std::string> LocalDayStart(const std::string& day, int days) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (day[i] < '0' || day[i] > '9') return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(day.substr(8, 2));
    // -1 lets mktime decide whether daylight time applies on that local day, so the day's start is
    // its true local midnight.
    tm.tm_isdst = -1;
    std::tm check = tm;
    // 2026-02-30 would roll over into March: not a date.
    if (mktime(&check) == -1 || check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday) return std::nullopt;
    // Adding days only after the check lets mktime roll over on purpose: "2026-12-31" with days 1
    // gives the start of 2027-01-01.
    tm.tm_mday += days;
    const time_t start = mktime(&tm);
    if (start == -1) return std::nullopt;
    return IsoOf(start);
}

size_t Columns(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "Estação", which
        // is 9 bytes, is 7 columns.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Left(const std::string& text, size_t width) {
    const size_t have = Columns(text);
    // A text already as wide as the column or wider is returned whole, never cut, so a long value
    // pushes the row's later columns right.
    return have >= width ? text : text + std::string(width - have, ' ');
}

std::string Right(const std::string& text, size_t width) {
    const size_t have = Columns(text);
    return have >= width ? text : std::string(width - have, ' ') + text;
}

// "00:42", "1:02:05"; "-" when unknown.
std::string CycleText(const std::optional<double>& seconds) {
    if (!seconds) return "-";
    // Negative values count as 0, and the total is rounded to whole seconds. 42.4 gives "00:42";
    // 3725 gives 3725/3600 = 1, 3725/60%60 = 2 and 3725%60 = 5, so "1:02:05".
    const long long total = std::llround(std::max(0.0, *seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    return text;
}

std::string SecondsText(const std::optional<double>& seconds) {
    if (!seconds) return "";
    char text[32];
    // CSV seconds keep a decimal point and one decimal; unknown values become an empty field, not
    // "-".
    std::snprintf(text, sizeof text, "%.1f", *seconds);
    return text;
}

// "95,8 %": the operator's decimal comma.
std::string YieldText(const GroupSummary& group) {
    char text[32];
    // A yield of 95.84 prints as "95.8 %" and then becomes "95,8 %". Only the text report uses the
    // comma; SummaryCsv prints its own point form.
    std::snprintf(text, sizeof text, "%.1f %%", group.YieldPercent());
    std::string yield = text;
    std::replace(yield.begin(), yield.end(), '.', ',');
    return yield;
}

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string CsvRow(const std::vector<std::string>& fields) {
    std::string row;
    // Every field goes through SpreadsheetField, and each row ends in CRLF.
    for (size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + SpreadsheetField(fields[i]);
    return row + "\r\n";
}

std::string PeriodText(const ReportRequest& request) {
    // The dates are echoed as the operator typed them; the note "(dias em hora local)" follows in
    // SummaryText.
    if (request.since.empty() && request.until.empty()) return "todo o registro";
    if (request.until.empty()) return "desde " + request.since;
    if (request.since.empty()) return "até " + request.until;
    return request.since + " a " + request.until;
}

}  // namespace

// A reason the unit's road gave over several lines ("A operação não foi concluida!\nNacks = 4
// ...") on one line of the report, so its columns and rows stay whole.
static std::string OneLine(const std::string& reason) {
    std::string line;
    bool broken = false;
    // Each run of CR and LF between text becomes one " / ", and breaks at the start or end vanish:
    // "A\r\nB\n" gives "A / B", and "\nX" gives "X".
    for (char c : reason) {
        if (c == '\n' || c == '\r') {
            broken = !line.empty();
            continue;
        }
        if (broken) line += " / ";
        broken = false;
        line += c;
    }
    return line;
}

// ------------------------------------------------------------------------------ summary

void Summary::Tally::Add(const JobRecord& job) {
    ++served;
    // Only a result of exactly "OK" counts as a success. Any other result is counted under its
    // reason made into one line, so reasons that differ only in line breaks merge, and an empty
    // reason gets a fixed label.
    if (job.line.result == "OK") ++ok;
    else ++reasons[job.line.reason.empty() ? "sem motivo informado" : OneLine(job.line.reason)];
    // A job without a duration still counts as served but adds nothing to the cycle times.
    if (job.duration) seconds.push_back(*job.duration);
}

GroupSummary Summary::Tally::Summarize(std::string day, std::string station) const {
    GroupSummary group;
    group.day = std::move(day);
    group.station = std::move(station);
    group.served = served;
    group.ok = ok;
    group.failed = served - ok;
    if (!seconds.empty()) {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t middle = sorted.size() / 2;
        // With an odd count the middle value is taken; with an even count the two middle ones are
        // averaged: {10,20,30,40} gives middle 2 and (20+30)/2 = 25.
        group.medianSeconds = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        double sum = 0;
        for (const double s : sorted) sum += s;
        group.meanSeconds = sum / static_cast<double>(sorted.size());
    }
    std::vector<std::pair<std::string, int>> commonest(reasons.begin(), reasons.end());
    // Sorted by count, largest first. stable_sort keeps the order in which reasons was iterated
    // among equal counts, and only the first kTopFailures are kept.
    std::stable_sort(commonest.begin(), commonest.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (commonest.size() > kTopFailures) commonest.resize(kTopFailures);
    group.failures = std::move(commonest);
    return group;
}

void Summary::Add(const JobRecord& job) {
    // Each job goes to the tally of its local day and station, and every job also goes to the
    // total. Groups() returns them in the order groups_ iterates.
    groups_[{LocalDay(job.line.time_utc), job.station}].Add(job);
    total_.Add(job);
}

std::vector<GroupSummary> Summary::Groups() const {
    std::vector<GroupSummary> groups;
    for (const auto& [key, tally] : groups_) groups.push_back(tally.Summarize(key.first, key.second));
    return groups;
}

// The total has no day or station of its own; SummaryCsv labels it "total" and DayTotals sets
// today's date.
GroupSummary Summary::Total() const { return total_.Summarize("", ""); }

// ------------------------------------------------------------------------------ request

std::variant<ReadFilter, std::string> ReportFilter(const ReportRequest& request) {
    // since becomes the start of that local day, and until becomes the start of the day after, so
    // the until day is included whole.
    ReadFilter filter;
    if (!request.since.empty()) {
        const auto start = LocalDayStart(request.since, 0);
        if (!start) return "--since: " + request.since + " não é uma data AAAA-MM-DD";
        filter.sinceUtc = *start;
    }
    if (!request.until.empty()) {
        const auto end = LocalDayStart(request.until, 1);
        if (!end) return "--until: " + request.until + " não é uma data AAAA-MM-DD";
        filter.untilUtc = *end;
    }
    // Both bounds come from LocalDayStart in the same form and are compared as text. Equal since
    // and until dates pass, because until ends a day later.
    if (!filter.sinceUtc.empty() && !filter.untilUtc.empty() && filter.sinceUtc >= filter.untilUtc)
        return "--since " + request.since + " vem depois de --until " + request.until;
    if (!request.unit.empty()) {
        const auto code = UnitCode(request.unit);
        if (!code) return "--unit: " + request.unit + " não é a identificação de uma unidade (24 dígitos hexadecimais)";
        filter.unitCode = *code;
    }
    return filter;
}

std::string LocalDay(const std::string& isoUtc) {
    const auto when = ParseIsoUtc(isoUtc);
    // Text that does not parse is shown as it stands, not dropped.
    return when ? FormatLocal(*when, "%Y-%m-%d") : isoUtc;
}

std::string LocalTime(const std::string& isoUtc) {
    const auto when = ParseIsoUtc(isoUtc);
    return when ? FormatLocal(*when, "%Y-%m-%d %H:%M:%S") : isoUtc;
}

// ------------------------------------------------------------------------------ text and CSV

std::string SummaryText(const std::string& label, const ReportRequest& request, const std::vector<GroupSummary>& groups,
                        const GroupSummary& total) {
    std::string text = "Registro: " + label + "\nPeríodo: " + PeriodText(request) + " (dias em hora local)\n\n";
    if (groups.empty()) return text + "Nenhum trabalho no período.\n";
    // The station column is as wide as its header or the widest station name, counted in
    // characters.
    size_t stationWidth = Columns("Estação");
    for (const GroupSummary& group : groups) stationWidth = std::max(stationWidth, Columns(group.station));
    const auto row = [&](const std::string& day, const std::string& station, const GroupSummary& group) {
        return Left(day, 10) + "  " + Left(station, stationWidth) + "  " + Right(std::to_string(group.served), 9) +
               "  " + Right(std::to_string(group.ok), 6) + "  " + Right(std::to_string(group.failed), 6) + "  " +
               Right(YieldText(group), 10) + "  " + Right(CycleText(group.medianSeconds), 13) + "  " +
               Right(CycleText(group.meanSeconds), 11) + "\n";
    };
    const auto failures = [&](const GroupSummary& group) {
        if (group.failures.empty()) return std::string();
        std::string line = std::string(12, ' ') + "falhas mais frequentes: ";
        for (size_t i = 0; i < group.failures.size(); ++i)
            line += (i ? "; " : "") + group.failures[i].first + " (" + std::to_string(group.failures[i].second) + ")";
        return line + "\n";
    };
    text += Left("Dia", 10) + "  " + Left("Estação", stationWidth) + "  " + Right("Atendidas", 9) + "  " +
            Right("OK", 6) + "  " + Right("ERRO", 6) + "  " + Right("Rendimento", 10) + "  " +
            Right("Ciclo mediano", 13) + "  " + Right("Ciclo médio", 11) + "\n";
    for (const GroupSummary& group : groups) {
        // An empty station shows as "-". The total row appears only with two or more groups, since
        // with one it would repeat that row.
        text += row(group.day, group.station.empty() ? "-" : group.station, group);
        text += failures(group);
    }
    if (groups.size() > 1) {
        text += row("Total", "", total);
        text += failures(total);
    }
    return text;
}

std::string SummaryCsv(const std::vector<GroupSummary>& groups, const GroupSummary& total) {
    std::vector<std::string> header = {"day",           "station",      "served",      "ok", "erro", "yield_percent",
                                       "cycle_median_s", "cycle_mean_s"};
    // Every row gets kTopFailures name and count pairs, blank when there are fewer reasons, so all
    // rows have as many fields as the header.
    for (size_t i = 1; i <= kTopFailures; ++i) {
        header.push_back("failure_" + std::to_string(i));
        header.push_back("failure_" + std::to_string(i) + "_count");
    }
    std::string csv = CsvRow(header);
    const auto add = [&](const GroupSummary& group, const std::string& day) {
        char yield[32];
        std::snprintf(yield, sizeof yield, "%.1f", group.YieldPercent());
        std::vector<std::string> fields = {day,
                                           group.station,
                                           std::to_string(group.served),
                                           std::to_string(group.ok),
                                           std::to_string(group.failed),
                                           yield,
                                           SecondsText(group.medianSeconds),
                                           SecondsText(group.meanSeconds)};
        for (size_t i = 0; i < kTopFailures; ++i) {
            fields.push_back(i < group.failures.size() ? group.failures[i].first : "");
            fields.push_back(i < group.failures.size() ? std::to_string(group.failures[i].second) : "");
        }
        csv += CsvRow(fields);
    };
    for (const GroupSummary& group : groups) add(group, group.day);
    // With no groups only the header is written, without a total row.
    if (!groups.empty()) add(total, "total");
    return csv;
}

std::string UnitText(const std::string& label, const std::string& unitCode, const std::vector<JobRecord>& jobs) {
    std::string text = "Registro: " + label + "\nUnidade " + SpacedUnitId(unitCode) + ": " +
                       Plural(static_cast<int>(jobs.size()), "trabalho", "trabalhos") +
                       (jobs.size() > 1 ? ", do mais antigo ao mais novo" : "") + "\n\n";
    if (jobs.empty()) return text;
    std::vector<std::vector<std::string>> rows = {
        {"Data e hora", "Estação", "Porta", "Operador", "Firmware", "Configuração", "Resultado", "Ciclo", "Motivo"}};
    for (const JobRecord& job : jobs) {
        const ServiceRecord& r = job.line;
        std::string firmware = r.firmware_before;
        // Firmware reads "1.2 → 1.3" only when it changed. With no earlier version it is just the
        // new one, and an unchanged version shows once.
        if (!r.firmware_after.empty() && r.firmware_after != r.firmware_before)
            firmware += (firmware.empty() ? "" : " → ") + r.firmware_after;
        const auto orDash = [](const std::string& value) { return value.empty() ? std::string("-") : value; };
        // The job's slot is preferred, and the line's port is used only when the slot is empty.
        rows.push_back({LocalTime(r.time_utc), orDash(job.station), orDash(job.slot.empty() ? r.port : job.slot),
                        orDash(job.operatorName), orDash(firmware), orDash(r.configuration), r.result,
                        CycleText(job.duration), OneLine(r.reason)});
    }
    // Each column is as wide as its widest cell, header included. The last column is not padded,
    // and trailing spaces are trimmed from each line.
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Columns(row[i]));
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) line += (i ? "  " : "") + (i + 1 < row.size() ? Left(row[i], widths[i]) : row[i]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string UnitCsv(const std::vector<JobRecord>& jobs) {
    std::string csv = CsvRow(std::vector<std::string>(kColumns.begin(), kColumns.end()));
    for (const JobRecord& job : jobs) {
        std::vector<std::string> fields;
        // Columns with no value become empty fields, so each row keeps the kColumns order and
        // count.
        for (const auto& value : ColumnValues(job)) fields.push_back(value.value_or(""));
        csv += CsvRow(fields);
    }
    return csv;
}

std::string SpreadsheetField(const std::string& text) {
    std::string field = text;
    // A leading '=', '+', '-' or '@' gets an apostrophe so spreadsheets take the field as text:
    // "-5" becomes "'-5". Quoting comes after, so the apostrophe sits inside the quotes.
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@'))
        field.insert(field.begin(), '\'');
    // Quoting is needed only for a comma, a quote or a line break; inner quotes are doubled, so
    // a,"b" becomes "a,""b""".
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// ------------------------------------------------------------------------------ running it

int RunReport(const RecordSource& source, const ReportRequest& request, std::FILE* out, std::FILE* err) {
    // Every failure goes to err with the program's prefix, and RunReport returns 2.
    const auto fail = [&](const std::string& why) {
        std::fprintf(err, "orvel-station: %s\n", why.c_str());
        return 2;
    };
    const auto filter = ReportFilter(request);
    if (const auto* why = std::get_if<std::string>(&filter)) return fail(*why);
    const std::unique_ptr<Store> store = MakeStore(source);
    if (const auto error = store->Open(OpenMode::Read)) return fail(error->text);
    const ReadFilter& selected = std::get<ReadFilter>(filter);
    std::string text;
    // For one unit all of its jobs are kept to print them in full; otherwise each job is only
    // tallied and then dropped.
    if (!selected.unitCode.empty()) {
        std::vector<JobRecord> jobs;
        if (const auto error = store->Read(selected, [&](JobRecord&& job) { jobs.push_back(std::move(job)); }))
            return fail(error->text);
        text = request.csv ? UnitCsv(jobs) : UnitText(source.label, selected.unitCode, jobs);
    } else {
        Summary summary;
        if (const auto error = store->Read(selected, [&](JobRecord&& job) { summary.Add(job); }))
            return fail(error->text);
        const auto groups = summary.Groups();
        text = request.csv ? SummaryCsv(groups, summary.Total())
                           : SummaryText(source.label, request, groups, summary.Total());
    }
    std::fputs(text.c_str(), out);
    // fflush brings out write errors that fputs may have buffered, and errno then says why.
    return std::fflush(out) == 0 ? 0 : fail(std::string("saída: ") + std::strerror(errno));
}

std::variant<GroupSummary, std::string> DayTotals(const RecordSource& source, std::chrono::system_clock::time_point now) {
    // Today is the local date of now, and the filter covers that local day from its start to the
    // next day's start.
    const std::string today = FormatLocal(std::chrono::system_clock::to_time_t(now), "%Y-%m-%d");
    ReadFilter filter;
    filter.sinceUtc = LocalDayStart(today, 0).value_or("");
    filter.untilUtc = LocalDayStart(today, 1).value_or("");
    const std::unique_ptr<Store> store = MakeStore(source);
    if (const auto error = store->Open(OpenMode::Read)) return error->text;
    Summary summary;
    if (const auto error = store->Read(filter, [&](JobRecord&& job) { summary.Add(job); })) return error->text;
    GroupSummary total = summary.Total();
    // The day is set here because Total() leaves it empty.
    total.day = today;
    return total;
}

}  // namespace orvel::record
