// record_bench: orvel-station's record. Writes 10,000 jobs to each store one by one, each in
// its own transaction as the station writes them (straight to the store, and through the
// spool and its sending thread as the station does), then times the report over 100,000 rows
// in each store. Not a test; run it through bench/run_record.sh, which starts a private
// PostgreSQL server for it.
//   record_bench --pg URL [--dir FOLDER] [--jobs N] [--rows N]
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "record/record_keeper.h"
#include "record/report.h"
#include "record/store.h"

namespace {

using namespace orvel;
using namespace orvel::record;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The first three fields of /proc/loadavg, the 1, 5 and 15 minute averages; an unreadable file
// gives three empty strings joined by spaces.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string a, b, c;
    file >> a >> b >> c;
    return a + " " + b + " " + c;
}

// A line's day of jobs: eight benches of eight slots over `days` days, 4 % failures of five
// kinds, cycle times around 45 s.
class JobMaker {
public:
    explicit JobMaker(int days) : days_(days) {}
    JobRecord Next() {
        JobRecord job;
        const int n = count_++;
        // Job n starts n * days * 86400 / 100000 seconds in, wrapping at `days` days: with 1 day
        // jobs are 0.864 s apart; with 30 days they are 25.92 s apart, so 100,000 rows span
        // exactly 30 days. The product is formed in long long.
        const auto start = std::chrono::system_clock::from_time_t(1796688000) +  // 2026-12-08T00:00:00Z
                           std::chrono::seconds(static_cast<long long>(n) * days_ * 86400 / 100000 % (days_ * 86400));
        const double seconds = std::normal_distribution<double>(45, 6)(random_);
        static const char* const kReasons[] = {"porta perdida", "ERRO #0x02", "interrompido",
                                               "conferência falhou: deslocamento 5", "sem resposta do processo"};
        // Values 0 to 3 of 0 to 99 fail: 4 %.
        const bool failed = std::uniform_int_distribution<int>(0, 99)(random_) < 4;
        // Slot follows n % 8, the station changes every 8 jobs (n / 8 % 8 + 1) and the operator
        // every 64 among three.
        const std::string slot = "/dev/ttyACM" + std::to_string(n % 8);
        char unit[32];
        // A random 16-bit part and the job number in hex; the number makes every identifier from
        // one generator distinct.
        std::snprintf(unit, sizeof unit, "4F52564C %08X %08X", static_cast<unsigned>(random_() & 0xFFFF),
                      static_cast<unsigned>(n));
        // The line's time is the job's end, start plus its duration; failed jobs leave the repair
        // fields empty.
        job.line = {IsoUtc(start + std::chrono::milliseconds(static_cast<long long>(seconds * 1000))),
                    slot,
                    unit,
                    "4",
                    "2.42",
                    "2.43",
                    failed ? "none" : "repaired",
                    failed ? "" : "0x0E",
                    failed ? "" : "0x0001ABCD",
                    failed ? "ERRO" : "OK",
                    failed ? kReasons[n % 5] : ""};
        job.jobId = NewJobId();
        job.station = "bancada-" + std::to_string(n / 8 % 8 + 1);
        job.slot = slot;
        job.startedUtc = IsoUtc(start);
        job.duration = seconds;
        job.operatorName = "operador" + std::to_string(n / 64 % 3);
        return job;
    }

private:
    int days_;
    int count_ = 0;
    // A fixed seed: every JobMaker draws the same sequence, run after run.
    std::mt19937 random_{2026};
};

PGconn* Connect(const std::string& url) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        std::exit(1);
    }
    // Server notices, such as the one DROP DATABASE IF EXISTS gives for a missing database, are
    // discarded.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return conn;
}

struct Target {
    const char* name;
    std::string location;
};

// Straight to the store: rows per second.
double WriteDirect(const std::string& location, int jobs) {
    // std::get throws bad_variant_access if parsing gave the other alternative.
    auto store = MakeStore(std::get<RecordSource>(ParseRecordSource(location)));
    if (auto error = store->Open(OpenMode::Write)) {
        std::fprintf(stderr, "%s\n", error->text.c_str());
        std::exit(1);
    }
    JobMaker maker(1);
    const auto start = Clock::now();
    for (int i = 0; i < jobs; ++i) {
        if (auto error = store->Write(maker.Next())) {
            std::fprintf(stderr, "%s\n", error->text.c_str());
            std::exit(1);
        }
    }
    // Includes opening nothing: only the writes themselves are timed.
    return jobs / Seconds(Clock::now() - start);
}

// As the station does: into the spool, sent from there by the keeper's thread; from the first
// line added to the last one in the store.
double WriteThroughSpool(const char* name, const std::string& location, const std::string& stateFolder, int jobs) {
    // Either a reason text or the running keeper comes back.
    auto started = RecordKeeper::Start(std::get<RecordSource>(ParseRecordSource(location)), stateFolder, {});
    if (auto* why = std::get_if<std::string>(&started)) {
        std::fprintf(stderr, "%s\n", why->c_str());
        std::exit(1);
    }
    auto keeper = std::move(std::get<std::unique_ptr<RecordKeeper>>(started));
    JobMaker maker(1);
    const auto start = Clock::now();
    // Add only puts the job into the spool; addSeconds is that cost alone, sending happens on the
    // keeper's thread.
    for (int i = 0; i < jobs; ++i) keeper->Add(maker.Next());
    const double addSeconds = Seconds(Clock::now() - start);
    QEventLoop loop;
    // Each Drain round ends in the callback; while lines of this keeper remain, another round is
    // queued with a zero timer so the event loop keeps turning between rounds, and the loop quits
    // once none are left.
    const std::function<void()> drain = [&] {
        keeper->Drain([&] {
            if (keeper->OwnWaiting() == 0) loop.quit();
            else QTimer::singleShot(0, &loop, drain);
        });
    };
    drain();
    loop.exec();
    // From the first Add to an empty spool.
    const double total = Seconds(Clock::now() - start);
    std::printf("  %-10s  the spool took the %d lines in %.2f s (%.0f rows/s); all in the record after %.2f s\n", name,
                jobs, addSeconds, jobs / addSeconds, total);
    return jobs / total;
}

// Fills a store to `rows` quickly (one transaction, not one per job): what is timed is the
// report over it.
void Fill(const Target& target, int rows) {
    // Thirty days, so the week and the one-unit reports each cover a part of the rows.
    JobMaker maker(30);
    const RecordSource source = std::get<RecordSource>(ParseRecordSource(target.location));
    if (source.kind == StoreKind::Csv) {
        std::ofstream file(target.location, std::ios::binary | std::ios::trunc);
        file << ServiceRecordHeader();
        for (int i = 0; i < rows; ++i) file << ServiceRecordLine(maker.Next().line);
        return;
    }
    // Schema first, as the station makes it.
    if (auto error = MakeStore(source)->Open(OpenMode::Write)) {
        std::fprintf(stderr, "%s\n", error->text.c_str());
        std::exit(1);
    }
    std::string columns, placeholders;
    // For three columns the placeholders are "$1, $2, $3" for PostgreSQL and "?, ?, ?" for SQLite.
    for (size_t i = 0; i < kColumnCount; ++i) {
        columns += std::string(i ? ", " : "") + kColumns[i];
        placeholders += (i ? ", " : "") + (source.kind == StoreKind::Postgres ? "$" + std::to_string(i + 1) : "?");
    }
    const std::string insert = "INSERT INTO service_record (" + columns + ") VALUES (" + placeholders + ")";
    if (source.kind == StoreKind::Sqlite) {
        sqlite3* db = nullptr;
        sqlite3_open(target.location.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr);
        for (int i = 0; i < rows; ++i) {
            const auto values = ColumnValues(maker.Next());
            for (size_t c = 0; c < kColumnCount; ++c) {
                // SQLITE_TRANSIENT makes SQLite copy the text, since `values` is gone after this
                // row; an empty value becomes NULL.
                if (values[c]) sqlite3_bind_text(statement, static_cast<int>(c + 1), values[c]->c_str(), -1, SQLITE_TRANSIENT);
                else sqlite3_bind_null(statement, static_cast<int>(c + 1));
            }
            sqlite3_step(statement);
            // Reset lets the same statement run again; the next row's binds replace these.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return;
    }
    PGconn* conn = Connect(target.location);
    PQclear(PQexec(conn, "BEGIN"));
    PQclear(PQprepare(conn, "fill", insert.c_str(), static_cast<int>(kColumnCount), nullptr));
    for (int i = 0; i < rows; ++i) {
        const auto values = ColumnValues(maker.Next());
        const char* params[kColumnCount];
        // A null pointer parameter is sent as SQL NULL.
        for (size_t c = 0; c < kColumnCount; ++c) params[c] = values[c] ? values[c]->c_str() : nullptr;
        PQclear(PQexecPrepared(conn, "fill", static_cast<int>(kColumnCount), params, nullptr, nullptr, 0));
    }
    PQclear(PQexec(conn, "COMMIT"));
    // Fresh statistics, so the report's queries are planned for the full table.
    PQclear(PQexec(conn, "ANALYZE service_record"));
    PQfinish(conn);
}

// The report's wall time, median of `runs`.
double TimeReport(const Target& target, const ReportRequest& request, int runs) {
    const RecordSource source = std::get<RecordSource>(ParseRecordSource(target.location));
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // Output goes to /dev/null, so the timing holds the query and formatting but not a
        // terminal; any failure ends the program.
        std::FILE* sink = std::fopen("/dev/null", "w");
        const auto start = Clock::now();
        if (RunReport(source, request, sink, stderr) != 0) std::exit(1);
        times.push_back(Seconds(Clock::now() - start));
        std::fclose(sink);
    }
    std::sort(times.begin(), times.end());
    // The middle of the sorted times; for an even count the upper of the two middle ones.
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string pg, dir;
    int jobs = 10000, rows = 100000;
    // Options come in pairs; a trailing option without a value is ignored, and a non-numeric count
    // reads as 0 and is rejected below.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pg") pg = argv[i + 1];
        else if (option == "--dir") dir = argv[i + 1];
        else if (option == "--jobs") jobs = std::atoi(argv[i + 1]);
        else if (option == "--rows") rows = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: record_bench --pg URL [--dir FOLDER] [--jobs N] [--rows N]\n");
            return 2;
        }
    }
    if (pg.empty() || jobs <= 0 || rows <= 0) {
        std::fprintf(stderr, "usage: record_bench --pg URL [--dir FOLDER] [--jobs N] [--rows N]\n");
        return 2;
    }
    if (dir.empty()) dir = std::filesystem::temp_directory_path().string();
    // A folder per process, so two runs never share files.
    const std::string work = dir + "/record-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    // Local-time conversions in this process then use UTC, as the generated times do.
    setenv("TZ", "UTC", 1);

    std::printf("orvel-station record benchmark (%s build), files in %s\n", ORVEL_BENCH_BUILD_TYPE, work.c_str());
    std::printf("load average before %s (2 cores: other work on the machine shows in the figures)\n\n",
                LoadAverage().c_str());
    const auto database = [&](const char* name) {
        PGconn* conn = Connect(pg);
        PQclear(PQexec(conn, (std::string("DROP DATABASE IF EXISTS ") + name).c_str()));
        PQclear(PQexec(conn, (std::string("CREATE DATABASE ") + name).c_str()));
        PQfinish(conn);
        // The same server and user, another database.
        const size_t slash = pg.find('/', pg.find("://") + 3);
        const size_t query = pg.find('?', slash);
        return pg.substr(0, slash + 1) + name + (query == std::string::npos ? "" : pg.substr(query));
    };

    // Direct and spooled writes get separate files and databases, so neither finds the other's
    // rows.
    const std::vector<Target> direct = {{"CSV", work + "/direct.csv"},
                                        {"SQLite", work + "/direct.sqlite"},
                                        {"PostgreSQL", database("record_bench_direct")}};
    const std::vector<Target> spooled = {{"CSV", work + "/spooled.csv"},
                                         {"SQLite", work + "/spooled.sqlite"},
                                         {"PostgreSQL", database("record_bench_spooled")}};
    std::vector<double> directRates, spooledRates;
    // Targets are in the order CSV, SQLite, PostgreSQL, the order of the table's columns below.
    for (const Target& target : direct) directRates.push_back(WriteDirect(target.location, jobs));
    std::printf("Through the spool, as the station writes:\n");
    for (const Target& target : spooled)
        spooledRates.push_back(WriteThroughSpool(target.name, target.location, work + "/state", jobs));

    std::printf("\n%d jobs, each in its own transaction, rows per second\n", jobs);
    std::printf("                                      CSV      SQLite  PostgreSQL\n");
    std::printf("  straight to the store        %10.0f  %10.0f  %10.0f\n", directRates[0], directRates[1],
                directRates[2]);
    std::printf("  through spool and sender     %10.0f  %10.0f  %10.0f\n", spooledRates[0], spooledRates[1],
                spooledRates[2]);

    const std::vector<Target> big = {{"CSV", work + "/big.csv"},
                                     {"SQLite", work + "/big.sqlite"},
                                     {"PostgreSQL", database("record_bench_report")}};
    for (const Target& target : big) Fill(target, rows);
    // A unit the generator made: its jobs are few among the many.
    const std::string unit = JobMaker(30).Next().line.unit_id;
    std::vector<double> summary, week, one;
    for (const Target& target : big) {
        // Per store: the default request, a week inside the 30 days, and the one unit; each a
        // median of 3 runs.
        summary.push_back(TimeReport(target, {}, 3));
        week.push_back(TimeReport(target, {"2026-12-10", "2026-12-16", "", false}, 3));
        one.push_back(TimeReport(target, {"", "", unit, false}, 3));
    }
    std::printf("\nReport over %d rows (30 days, 8 stations), wall time, median of 3 runs, s\n", rows);
    std::printf("                                      CSV      SQLite  PostgreSQL\n");
    std::printf("  summary, whole record        %10.3f  %10.3f  %10.3f\n", summary[0], summary[1], summary[2]);
    std::printf("  summary, one week            %10.3f  %10.3f  %10.3f\n", week[0], week[1], week[2]);
    std::printf("  one unit's jobs (--unit)     %10.3f  %10.3f  %10.3f\n", one[0], one[1], one[2]);
    std::printf("\nload average after %s\n", LoadAverage().c_str());
    // Only the folder is removed; the three databases stay on the server.
    std::filesystem::remove_all(work);
    return 0;
}
