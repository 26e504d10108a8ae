// The station's record in process: its texts and sources, the three stores against real
// files and the private PostgreSQL server (pg_test_server.h), the schema's upgrade, the
// spool and the keeper that sends from it, and the report's figures and layout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "event_wait.h"
#include "pg_test_server.h"
#include "record/record_keeper.h"
#include "record/report.h"
#include "record/spool.h"
#include "record/sqlite_util.h"
#include "record/store.h"
#include "sim/child_process.h"

namespace orvel::record {
namespace {

using namespace std::chrono_literals;
using testing::PgTestServer;

constexpr const char* kUnit = "4F52564C 53494D00 00000001";
constexpr const char* kOtherUnit = "4F52564C 53494D00 00000002";

JobRecord Job(const std::string& time, const std::string& unit, const std::string& result, const std::string& reason,
              double seconds, const std::string& station = "bancada-1") {
    JobRecord job;
    job.line = {time, "/dev/ttyACM0", unit, "4", "2.42", "2.43", "repaired", "0x0E", "0x0001ABCD", result, reason};
    job.jobId = NewJobId();
    job.station = station;
    job.slot = "/dev/ttyACM0";
    job.startedUtc = time;
    job.duration = seconds;
    job.profile = "frota.orvcfg";
    job.profileXor8 = "0x11";
    job.profileSum32 = "0x00012345";
    job.operatorName = "maria";
    return job;
}

std::vector<std::optional<std::string>> Columns(const JobRecord& job) {
    const auto values = ColumnValues(job);
    return {values.begin(), values.end()};
}

// A job as a CSV record keeps it: only the service record's columns.
JobRecord AsCsvKeepsIt(const JobRecord& job) {
    JobRecord kept;
    kept.line = job.line;
    return kept;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
        tzset();
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
        tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// ------------------------------------------------------------------------------ texts

TEST(RecordText, whatGoesIntoADatabaseIsValidUtf8WithoutNul) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"conferência falhou", "conferência falhou"},
        {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
        {"port\xFF", "port\xEF\xBF\xBD"},
        {"\xC3", "\xEF\xBF\xBD"},                       // cut in the middle of a character
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // an overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanText(c.in), c.out) << c.in;
}

TEST(RecordText, aUnitIdIsReadWithOrWithoutBlanksInAnyCase) {
    EXPECT_EQ(UnitCode("4F52564C 53494D00 00000001"), "4F52564C53494D0000000001");
    EXPECT_EQ(UnitCode("4f52564c53494d0000000001"), "4F52564C53494D0000000001");
    EXPECT_EQ(UnitCode(" 4F52 564C53494D00 0000 0001 "), "4F52564C53494D0000000001");
    for (const char* bad : {"", "4F52564C 53494D00", "4F52564C 53494D00 0000000G", "4F52564C-53494D00-00000001",
                            "4F52564C 53494D00 000000011"})
        EXPECT_FALSE(UnitCode(bad)) << bad;
    EXPECT_EQ(SpacedUnitId("4F52564C53494D0000000001"), kUnit);
}

TEST(RecordText, jobIdsAreFreshVersionFourUuids) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = NewJobId();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(RecordSource, eachNameGivesItsStoreAndAUrlIsShownWithoutItsPassword) {
    const struct {
        const char* text;
        std::optional<StoreKind> kind;
        const char* label;  // or the start of the reason
    } cases[] = {
        {"bancada1.csv", StoreKind::Csv, "bancada1.csv"},
        {"/srv/LINHA.CSV", StoreKind::Csv, "/srv/LINHA.CSV"},
        {"registro.sqlite", StoreKind::Sqlite, "registro.sqlite"},
        {"registro.DB", StoreKind::Sqlite, "registro.DB"},
        {"postgresql://linha:s3gr3do@banco.fabrica:5433/producao?sslmode=require", StoreKind::Postgres,
         "postgresql://linha@banco.fabrica:5433/producao"},
        {"postgres://linha@banco/producao?password=s3gr3do", StoreKind::Postgres, "postgresql://linha@banco/producao"},
        {"postgresql:///producao?host=/run/postgresql", StoreKind::Postgres, "postgresql:///producao?host=/run/postgresql"},
        {"registro.txt", std::nullopt, "--record: registro.txt não é um registro"},
        {"/dev/null", std::nullopt, "--record: /dev/null não é um registro"},
        {"postgresql://linha:s3gr%zzdo@banco/producao", std::nullopt, "--record: endereço PostgreSQL inválido"},
        {"postgresql://banco/producao?modo=rapido&password=s3gr3do", std::nullopt, "--record: endereço PostgreSQL inválido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseRecordSource(c.text);
        if (c.kind) {
            ASSERT_TRUE(std::holds_alternative<RecordSource>(parsed)) << std::get<std::string>(parsed);
            EXPECT_EQ(std::get<RecordSource>(parsed).kind, *c.kind);
            EXPECT_EQ(std::get<RecordSource>(parsed).label, c.label);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_EQ(std::get<std::string>(parsed).rfind(c.label, 0), 0u) << std::get<std::string>(parsed);
            EXPECT_EQ(std::get<std::string>(parsed).find("s3gr"), std::string::npos) << std::get<std::string>(parsed);
        }
    }
}

TEST(RecordSource, aFileRecordMustBeARegularFileAndIsNeverOpenedInAWayThatBlocks) {
    sim::TempDir dir("orvel-record-test");
    const std::string fifo = dir.File("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir.File("null.csv"));
    std::filesystem::create_symlink("/dev/full", dir.File("full.sqlite"));
    std::filesystem::create_directory(dir.File("folder.csv"));
    std::ofstream(dir.File("old.csv")) << "time_utc\r\n";
    const struct {
        std::string path;
        const char* says;  // nullptr: fine
    } cases[] = {
        {fifo, "não é um arquivo comum"},
        {dir.File("null.csv"), "não é um arquivo comum"},
        {dir.File("full.sqlite"), "não é um arquivo comum"},
        {dir.File("folder.csv"), "é uma pasta"},
        {dir.File("no/such/folder.csv"), "não pode ser gravado: a pasta não existe"},
        {dir.File("no/such/folder.sqlite"), "não pode ser gravado: a pasta não existe"},
        {dir.File("old.csv"), nullptr},
        {dir.File("new.sqlite"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto problem = FileRecordProblem(std::get<RecordSource>(ParseRecordSource(c.path)));
        if (c.says) {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
        } else {
            EXPECT_FALSE(problem) << *problem;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.sqlite"))) << "the trial file is not left behind";
}

// ------------------------------------------------------------------------------ stores

struct StoreCase {
    const char* name;
    StoreKind kind;
};

class AnyStore : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        setenv("PGPASSFILE", pg_.PassFile().c_str(), 1);
        switch (GetParam().kind) {
        case StoreKind::Csv:
            location_ = dir_.File("record.csv");
            break;
        case StoreKind::Sqlite:
            location_ = dir_.File("record.sqlite");
            break;
        case StoreKind::Postgres:
            ORVEL_NEED_POSTGRES(pg_);
            location_ = pg_.NewDatabase("orvel_store");
            ASSERT_FALSE(location_.empty());
            break;
        }
        source_ = std::get<RecordSource>(ParseRecordSource(location_));
    }
    bool Csv() const { return GetParam().kind == StoreKind::Csv; }

    std::vector<JobRecord> ReadAll(Store& store, const ReadFilter& filter = {}) {
        std::vector<JobRecord> jobs;
        const auto error = store.Read(filter, [&](JobRecord&& job) { jobs.push_back(std::move(job)); });
        EXPECT_FALSE(error) << error->text;
        return jobs;
    }

    sim::TempDir dir_{"orvel-record-test"};
    PgTestServer pg_;
    std::string location_;
    RecordSource source_;
};

std::string StoreName(const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; }
void PrintTo(const StoreCase& store, std::ostream* out) { *out << store.name; }

TEST_P(AnyStore, keepsEveryColumnOfEveryJobAndReadsThemBackOldestFirst) {
    auto store = MakeStore(source_);
    ASSERT_FALSE(store->Open(OpenMode::Write));
    JobRecord awkward = Job("2026-12-12T10:00:05Z", kUnit, "ERRO", "Erro, \"inesperado\"\r\nlinha 2; ' OR 1=1 --", 41.25);
    awkward.line.port = "=cmd|' /C calc'!A0";  // what a spreadsheet would run, kept as text
    awkward.operatorName = "José d'Ávila";
    JobRecord noProfile = Job("2026-12-12T10:00:09Z", kOtherUnit, "OK", "", 38.5);
    noProfile.profile = noProfile.profileXor8 = noProfile.profileSum32 = "";
    const JobRecord earliest = Job("2026-12-12T09:59:59Z", kUnit, "OK", "", 40.0);
    for (const JobRecord* job : std::vector<const JobRecord*>{&awkward, &noProfile, &earliest})
        ASSERT_FALSE(store->Write(*job));

    auto reader = MakeStore(source_);
    ASSERT_FALSE(reader->Open(OpenMode::Read));
    const auto jobs = ReadAll(*reader);
    ASSERT_EQ(jobs.size(), 3u);
    const std::vector<const JobRecord*> expected = {&earliest, &awkward, &noProfile};
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Columns(jobs[i]), Columns(Csv() ? AsCsvKeepsIt(*expected[i]) : *expected[i]));
    }
}

TEST_P(AnyStore, aJobSentAgainIsKeptOnce) {
    auto store = MakeStore(source_);
    ASSERT_FALSE(store->Open(OpenMode::Write));
    const JobRecord first = Job("2026-12-12T10:00:00Z", kUnit, "OK", "", 40);
    const JobRecord second = Job("2026-12-12T10:01:00Z", kUnit, "OK", "", 41);
    ASSERT_FALSE(store->Write(first));
    ASSERT_FALSE(store->Write(second));
    // The keeper sends a line again when it could not take it out of the spool.
    ASSERT_FALSE(store->Write(second));
    if (!Csv()) {
        ASSERT_FALSE(store->Write(first));
    }
    const auto jobs = ReadAll(*store);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].line.time_utc, first.line.time_utc);
    EXPECT_EQ(jobs[1].line.time_utc, second.line.time_utc);
}

TEST_P(AnyStore, aReadSelectsByTimeAndByUnitInEitherForm) {
    auto store = MakeStore(source_);
    ASSERT_FALSE(store->Open(OpenMode::Write));
    JobRecord unspaced = Job("2026-12-12T12:00:00Z", "4F52564C53494D0000000001", "OK", "", 40);
    for (const JobRecord& job : {Job("2026-12-11T23:59:59Z", kUnit, "OK", "", 40),
                                 Job("2026-12-12T00:00:00Z", kOtherUnit, "OK", "", 40), unspaced,
                                 Job("2026-12-13T00:00:00Z", kUnit, "ERRO", "porta perdida", 40)})
        ASSERT_FALSE(store->Write(job));
    const auto times = [&](const ReadFilter& filter) {
        std::vector<std::string> seen;
        for (const JobRecord& job : ReadAll(*store, filter)) seen.push_back(job.line.time_utc);
        return seen;
    };
    EXPECT_EQ(times({"2026-12-12T00:00:00Z", "2026-12-13T00:00:00Z", ""}),
              (std::vector<std::string>{"2026-12-12T00:00:00Z", "2026-12-12T12:00:00Z"}));
    EXPECT_EQ(times({"", "", "4F52564C53494D0000000001"}),
              (std::vector<std::string>{"2026-12-11T23:59:59Z", "2026-12-12T12:00:00Z", "2026-12-13T00:00:00Z"}));
    EXPECT_EQ(times({"2026-12-12T00:00:00Z", "", "4F52564C53494D0000000002"}),
              (std::vector<std::string>{"2026-12-12T00:00:00Z"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, AnyStore,
                         ::testing::Values(StoreCase{"csv", StoreKind::Csv}, StoreCase{"sqlite", StoreKind::Sqlite},
                                           StoreCase{"postgres", StoreKind::Postgres}),
                         StoreName);

class DatabaseStore : public AnyStore {};

TEST_P(DatabaseStore, anOlderSchemaIsUpgradedOnFirstUseAndKeepsItsRows) {
    auto older = MakeStoreAtVersion(source_, 1);
    ASSERT_FALSE(older->Open(OpenMode::Write));
    const JobRecord before = Job("2026-12-01T08:00:00Z", kUnit, "ERRO", "porta perdida", 30);
    ASSERT_FALSE(older->Write(before));
    older.reset();

    auto current = MakeStore(source_);
    ASSERT_FALSE(current->Open(OpenMode::Write));
    const JobRecord after = Job("2026-12-02T08:00:00Z", kUnit, "OK", "", 30);
    ASSERT_FALSE(current->Write(after));
    const auto jobs = ReadAll(*current);
    ASSERT_EQ(jobs.size(), 2u);
    // The older row has what its schema had; the newer one everything.
    JobRecord olderRow = AsCsvKeepsIt(before);
    olderRow.jobId = before.jobId;
    EXPECT_EQ(Columns(jobs[0]), Columns(olderRow));
    EXPECT_EQ(Columns(jobs[1]), Columns(after));

    // And a program that knows only the older schema refuses the upgraded database.
    auto stale = MakeStoreAtVersion(source_, 1);
    const auto refused = stale->Open(OpenMode::Write);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->fault, StoreError::Fault::Settings);
    EXPECT_NE(refused->text.find("versão 2 e este programa conhece até a 1"), std::string::npos) << refused->text;
}

TEST_P(DatabaseStore, severalStationsWritingAtOnceLoseAndDuplicateNothing) {
    constexpr int kWriters = 4;
    constexpr int kJobsEach = 40;
    std::vector<std::vector<JobRecord>> jobs(kWriters);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kJobsEach; ++i)
            jobs[w].push_back(Job("2026-12-12T10:00:00Z", kUnit, "OK", "", 40, "bancada-" + std::to_string(w)));
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            auto store = MakeStore(source_);
            for (int i = 0; i < kJobsEach; ++i) {
                // Each also sends again a job another one sent, as two spools of one record would.
                for (const JobRecord* job : {&jobs[w][i], &jobs[(w + 1) % kWriters][i]})
                    if (const auto error = store->Write(*job)) {
                        ADD_FAILURE() << error->text;
                        ++failures;
                    }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    ASSERT_EQ(failures, 0);
    auto reader = MakeStore(source_);
    std::multiset<std::string> ids;
    for (const JobRecord& job : ReadAll(*reader)) ids.insert(job.jobId);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kWriters * kJobsEach));
    for (const auto& own : jobs)
        for (const JobRecord& job : own) EXPECT_EQ(ids.count(job.jobId), 1u);
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseStore,
                         ::testing::Values(StoreCase{"sqlite", StoreKind::Sqlite},
                                           StoreCase{"postgres", StoreKind::Postgres}),
                         StoreName);

TEST(SqliteStore, aFileThatIsNoDatabaseIsRefusedAsItsSettings) {
    sim::TempDir dir("orvel-record-test");
    std::ofstream(dir.File("notes.sqlite")) << "these are my notes, not a database\n";
    auto store = MakeStore(std::get<RecordSource>(ParseRecordSource(dir.File("notes.sqlite"))));
    const auto error = store->Open(OpenMode::Write);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->fault, StoreError::Fault::Settings);
    EXPECT_EQ(sim::ReadText(dir.File("notes.sqlite")), "these are my notes, not a database\n");
    auto missing = MakeStore(std::get<RecordSource>(ParseRecordSource(dir.File("none.db"))));
    EXPECT_TRUE(missing->Open(OpenMode::Read)) << "a report does not make a record";
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.db")));
}

// Two stations started together on a new record, or on one spool: the second finds the
// first's transaction open while it turns the file to a write-ahead log, and waits its turn,
// as it does for a job's write, instead of ending with "database is locked".
TEST(SqliteStore, aStationOpeningTheRecordOrTheSpoolWhileAnotherWritesWaitsItsTurn) {
    struct Case {
        const char* what;
        std::function<std::optional<std::string>(const std::string& path)> openAndWrite;
    };
    const JobRecord job = Job("2026-12-12T10:00:00Z", kUnit, "OK", "", 40, "bancada-1");
    const Case cases[] = {
        {"the record",
         [&job](const std::string& path) -> std::optional<std::string> {
             auto store = MakeStore(std::get<RecordSource>(ParseRecordSource(path)));
             if (const auto error = store->Open(OpenMode::Write)) return error->text;
             if (const auto error = store->Write(job)) return error->text;
             return std::nullopt;
         }},
        {"the spool",
         [&job](const std::string& path) -> std::optional<std::string> {
             auto opened = Spool::Open(path, "linha.sqlite");
             if (const auto* why = std::get_if<std::string>(&opened)) return *why;
             return std::get<std::unique_ptr<Spool>>(opened)->Add(job, "me");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::TempDir dir("orvel-record-test");
        const std::string path = dir.File("linha.sqlite");
        SqliteDb other;
        ASSERT_FALSE(other.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX));
        ASSERT_FALSE(other.Exec("CREATE TABLE notas (texto TEXT)"));
        ASSERT_FALSE(other.Exec("BEGIN IMMEDIATE; INSERT INTO notas VALUES ('em curso')"));
        std::thread commit([&other] {
            std::this_thread::sleep_for(300ms);
            EXPECT_FALSE(other.Exec("COMMIT"));
        });
        const auto error = c.openAndWrite(path);
        commit.join();
        EXPECT_FALSE(error) << *error;
    }
}

TEST(PostgresStore, aWrongPasswordIsTheSettingsFaultAndAServerThatIsNotThereIsAway) {
    PgTestServer pg;
    ORVEL_NEED_POSTGRES(pg);
    setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
    const std::string wrong = "postgresql://orvel:N0tTh3P4ss@/orvel?host=" + pg.Socket();
    auto store = MakeStore(std::get<RecordSource>(ParseRecordSource(wrong)));
    const auto refused = store->Open(OpenMode::Write);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->fault, StoreError::Fault::Settings);
    EXPECT_NE(refused->text.find("password authentication failed"), std::string::npos) << refused->text;
    EXPECT_EQ(refused->text.find("N0tTh3P4ss"), std::string::npos) << refused->text;
    EXPECT_EQ(refused->text.find('\n'), std::string::npos) << refused->text;

    sim::TempDir empty("orvel-record-test");
    auto nowhere = MakeStore(std::get<RecordSource>(ParseRecordSource("postgresql:///orvel?host=" + empty.Path().string())));
    const auto away = nowhere->Open(OpenMode::Write);
    ASSERT_TRUE(away);
    EXPECT_EQ(away->fault, StoreError::Fault::Away) << away->text;
}

// ------------------------------------------------------------------------------ spool and keeper

TEST(Spool, linesLeaveInTheOrderTheyCameAndALineSetAsideIsPassedOver) {
    sim::TempDir dir("orvel-record-test");
    auto opened = Spool::Open(dir.File("state/spool.sqlite"), "registro.csv");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Spool>>(opened)) << std::get<std::string>(opened);
    Spool& spool = *std::get<std::unique_ptr<Spool>>(opened);
    std::vector<JobRecord> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(Job("2026-12-12T10:00:0" + std::to_string(i) + "Z", kUnit, "OK", "", i));
        ASSERT_FALSE(spool.Add(jobs.back(), i == 3 ? "other" : "me"));
    }
    std::string error;
    auto first = spool.Oldest(error);
    ASSERT_TRUE(first);
    EXPECT_EQ(Columns(first->job), Columns(jobs[0]));
    ASSERT_FALSE(spool.SetAside(first->seq, "recusada"));
    auto second = spool.Oldest(error);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->job.jobId, jobs[1].jobId);
    ASSERT_FALSE(spool.Remove(second->seq));
    auto counts = spool.Count("me", error);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->waiting, 3);
    EXPECT_EQ(counts->setAside, 1);
    EXPECT_EQ(counts->own, 2);
    ASSERT_FALSE(spool.TakeBackSetAside());
    EXPECT_EQ(spool.Oldest(error)->job.jobId, jobs[0].jobId);
    EXPECT_EQ((std::filesystem::status(dir.File("state")).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);
}

// The keeper holds two connections to its spool; another station (another process) must see
// every line they add and remove, whatever opened the file in this one.
TEST(Spool, anotherProcessSeesWhatEitherConnectionOfThisOneDid) {
    sim::TempDir dir("orvel-record-test");
    const std::string path = dir.File("spool.sqlite");
    auto adding = std::get<std::unique_ptr<Spool>>(Spool::Open(path, "r.csv"));
    auto sending = std::get<std::unique_ptr<Spool>>(Spool::Open(path, "r.csv"));
    // A program of its own (this one, running only the helper below): a forked copy would
    // share this process's idea of its locks.
    const auto waitingElsewhere = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("ORVEL_COUNT_SPOOL", path.c_str(), 1);
            ::execl("/proc/self/exe", "record_test", "--gtest_filter=Spool.countsTheSpoolThatAnotherTestNames",
                    static_cast<char*>(nullptr));
            ::_exit(98);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(waitingElsewhere(), 0);
    ASSERT_FALSE(adding->Add(Job("2026-12-12T10:00:00Z", kUnit, "OK", "", 40), "me"));
    ASSERT_FALSE(adding->Add(Job("2026-12-12T10:00:01Z", kUnit, "OK", "", 40), "me"));
    EXPECT_EQ(waitingElsewhere(), 2);
    std::string error;
    ASSERT_FALSE(sending->Remove(sending->Oldest(error)->seq));
    EXPECT_EQ(waitingElsewhere(), 1);
}

// The other station of the test above.
TEST(Spool, countsTheSpoolThatAnotherTestNames) {
    const char* path = std::getenv("ORVEL_COUNT_SPOOL");
    if (!path) GTEST_SKIP() << "only run by anotherProcessSeesWhatEitherConnectionOfThisOneDid";
    auto opened = Spool::Open(path, "r.csv");
    std::string error;
    const auto counts = std::holds_alternative<std::unique_ptr<Spool>>(opened)
                            ? std::get<std::unique_ptr<Spool>>(opened)->Count("", error)
                            : std::nullopt;
    opened = std::string();  // closed, as a station that ends closes it
    ::_exit(counts ? static_cast<int>(counts->waiting) : 99);
}

class Keeper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        settings_.retryFirst = 50ms;
        settings_.retryMax = 100ms;
        settings_.drainWait = 2s;
    }
    std::unique_ptr<RecordKeeper> Start(const std::string& location) {
        auto started = RecordKeeper::Start(std::get<RecordSource>(ParseRecordSource(location)), dir_.File("state"),
                                           settings_);
        if (auto* why = std::get_if<std::string>(&started)) {
            ADD_FAILURE() << *why;
            return nullptr;
        }
        auto keeper = std::move(std::get<std::unique_ptr<RecordKeeper>>(started));
        QObject::connect(keeper.get(), &RecordKeeper::BehindChanged, [this](int lines, const QString& why) {
            behind_.push_back(lines);
            why_ = why.toStdString();
        });
        return keeper;
    }
    bool Drained(RecordKeeper& keeper) {
        bool done = false;
        keeper.Drain([&] { done = true; });
        return testing::RunEventsUntil([&] { return done; }, 10s);
    }

    sim::TempDir dir_{"orvel-record-test"};
    RecordKeeper::Settings settings_;
    std::vector<int> behind_;
    std::string why_;
};

TEST_F(Keeper, linesWaitWhileTheRecordIsAwayAndThenGoInOrderEachOnce) {
    const std::string csv = dir_.File("record.csv");
    auto keeper = Start(csv);
    ASSERT_TRUE(keeper);
    std::vector<JobRecord> jobs;
    for (int i = 0; i < 5; ++i) jobs.push_back(Job("2026-12-12T10:00:0" + std::to_string(i) + "Z", kUnit, "OK", "", 40));
    keeper->Add(jobs[0]);
    ASSERT_TRUE(Drained(*keeper));
    EXPECT_EQ(keeper->OwnWaiting(), 0);

    // The record goes away: a folder where the file was.
    std::filesystem::rename(csv, dir_.File("record.csv.away"));
    std::filesystem::create_directory(csv);
    for (int i = 1; i < 4; ++i) keeper->Add(jobs[i]);
    ASSERT_TRUE(testing::RunEventsUntil([&] { return keeper->Behind() == 3; }, 10s)) << keeper->Behind();
    EXPECT_NE(why_.find("record.csv"), std::string::npos) << why_;
    ASSERT_TRUE(Drained(*keeper));
    EXPECT_EQ(keeper->OwnWaiting(), 3) << "a failed try leaves them waiting";

    // It comes back.
    std::filesystem::remove(csv);
    std::filesystem::rename(dir_.File("record.csv.away"), csv);
    keeper->Add(jobs[4]);
    ASSERT_TRUE(testing::RunEventsUntil([&] { return keeper->Behind() == 0 && keeper->OwnWaiting() == 0; }, 10s));
    EXPECT_EQ(behind_.back(), 0);
    // As another station (or a crash now) sees the spool: empty.
    auto other = Spool::Open(keeper->SpoolPath(), "registro.csv");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Spool>>(other));
    std::string error;
    EXPECT_EQ(std::get<std::unique_ptr<Spool>>(other)->Count("", error)->waiting, 0);

    auto store = MakeStore(std::get<RecordSource>(ParseRecordSource(csv)));
    std::vector<std::string> times;
    ASSERT_FALSE(store->Read({}, [&](JobRecord&& job) { times.push_back(job.line.time_utc); }));
    std::vector<std::string> expected;
    for (const JobRecord& job : jobs) expected.push_back(job.line.time_utc);
    EXPECT_EQ(times, expected);
}

TEST_F(Keeper, aLineTheDatabaseRefusesIsSetAsideAndTheOthersStillGo) {
    PgTestServer pg;
    ORVEL_NEED_POSTGRES(pg);
    setenv("PGPASSFILE", pg.PassFile().c_str(), 1);
    const std::string url = pg.NewDatabase("orvel_keeper");
    auto keeper = Start(url);
    ASSERT_TRUE(keeper);
    std::vector<QString> refused;
    QObject::connect(keeper.get(), &RecordKeeper::LineRefused, [&](const QString& why) { refused.push_back(why); });
    const JobRecord bad = Job("amanhã cedo", kUnit, "OK", "", 40);  // no time a database takes
    const JobRecord good = Job("2026-12-12T10:00:00Z", kUnit, "OK", "", 40);
    keeper->Add(bad);
    keeper->Add(good);
    ASSERT_TRUE(testing::RunEventsUntil([&] { return !refused.empty() && keeper->Behind() == 1; }, 10s));
    EXPECT_EQ(pg.Value(url, "SELECT string_agg(job_id, ',') FROM service_record"), good.jobId);
    ASSERT_TRUE(Drained(*keeper));
    EXPECT_EQ(keeper->OwnWaiting(), 1) << "the refused line stays in the spool";
}

// ------------------------------------------------------------------------------ report

TEST(ReportFigures, perDayAndStationWithMedianMeanYieldAndTheCommonestFailures) {
    ScopedEnv tz("TZ", "America/Sao_Paulo");  // UTC-3 all year
    Summary summary;
    // 01:30 UTC on the 13th is still the 12th in São Paulo.
    summary.Add(Job("2026-12-13T01:30:00Z", kUnit, "OK", "", 10, "b1"));
    summary.Add(Job("2026-12-12T12:00:00Z", kUnit, "ERRO", "porta perdida", 20, "b1"));
    summary.Add(Job("2026-12-12T12:01:00Z", kUnit, "ERRO", "ERRO #0x02", 40, "b1"));
    summary.Add(Job("2026-12-12T12:02:00Z", kUnit, "ERRO", "porta perdida", 31, "b1"));
    summary.Add(Job("2026-12-12T12:03:00Z", kUnit, "ERRO", "interrompido", 50, "b1"));
    summary.Add(Job("2026-12-12T12:04:00Z", kUnit, "ERRO", "conferência falhou", 60, "b1"));
    JobRecord unknownCycle = Job("2026-12-13T12:00:00Z", kUnit, "OK", "", 0, "b1");
    unknownCycle.duration.reset();
    summary.Add(unknownCycle);
    summary.Add(Job("2026-12-12T13:00:00Z", kUnit, "OK", "", 30, "b2"));
    const auto groups = summary.Groups();
    ASSERT_EQ(groups.size(), 3u);
    const GroupSummary& day = groups[0];
    EXPECT_EQ(day.day, "2026-12-12");
    EXPECT_EQ(day.station, "b1");
    EXPECT_EQ(day.served, 6);
    EXPECT_EQ(day.ok, 1);
    EXPECT_EQ(day.failed, 5);
    EXPECT_NEAR(day.YieldPercent(), 100.0 / 6, 1e-9);
    EXPECT_DOUBLE_EQ(*day.medianSeconds, 35.5);  // 10 20 31 40 50 60
    EXPECT_DOUBLE_EQ(*day.meanSeconds, 211.0 / 6);
    // Most first; ties in the reasons' order; at most three.
    EXPECT_EQ(day.failures, (std::vector<std::pair<std::string, int>>{
                                {"porta perdida", 2}, {"ERRO #0x02", 1}, {"conferência falhou", 1}}));
    EXPECT_EQ(groups[1].station, "b2");
    EXPECT_EQ(groups[2].day, "2026-12-13");
    EXPECT_FALSE(groups[2].medianSeconds) << "no cycle time known";
    EXPECT_EQ(summary.Total().served, 8);
    EXPECT_DOUBLE_EQ(*summary.Total().medianSeconds, 31);  // 10 20 30 31 40 50 60
}

TEST(ReportFigures, datesAreLocalDaysAndBadOnesAreRefused) {
    ScopedEnv tz("TZ", "America/Sao_Paulo");
    const auto filter = ReportFilter({"2026-12-12", "2026-12-12", "4f52564c 53494d00 00000001", false});
    ASSERT_TRUE(std::holds_alternative<ReadFilter>(filter));
    EXPECT_EQ(std::get<ReadFilter>(filter).sinceUtc, "2026-12-12T03:00:00Z");
    EXPECT_EQ(std::get<ReadFilter>(filter).untilUtc, "2026-12-13T03:00:00Z");
    EXPECT_EQ(std::get<ReadFilter>(filter).unitCode, "4F52564C53494D0000000001");
    const struct {
        ReportRequest request;
        const char* says;
    } bad[] = {
        {{"12/12/2026", "", "", false}, "--since: 12/12/2026 não é uma data AAAA-MM-DD"},
        {{"", "2026-02-30", "", false}, "--until: 2026-02-30 não é uma data"},
        {{"2026-12-13", "2026-12-12", "", false}, "vem depois de --until"},
        {{"", "", "0A1B", false}, "--unit: 0A1B não é a identificação de uma unidade"},
    };
    for (const auto& c : bad) {
        const auto refused = ReportFilter(c.request);
        ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << c.says;
        EXPECT_NE(std::get<std::string>(refused).find(c.says), std::string::npos) << std::get<std::string>(refused);
    }
}

TEST(ReportLayout, aReasonOfSeveralLinesTakesOneLine) {
    ScopedEnv tz("TZ", "UTC");
    const std::string reason = "A operação não foi concluida!\nNacks = 4\r\nCode10 = 0\n";
    Summary summary;
    summary.Add(Job("2026-12-12T10:05:00Z", kUnit, "ERRO", reason, 3, "bancada-1"));
    const std::string text = SummaryText("r.sqlite", {}, summary.Groups(), summary.Total());
    EXPECT_NE(text.find("falhas mais frequentes: A operação não foi concluida! / Nacks = 4 / Code10 = 0 (1)\n"),
              std::string::npos)
        << text;
    const std::string unit = UnitText("r.sqlite", "4F52564C53494D0000000001",
                                      {Job("2026-12-12T10:05:00Z", kUnit, "ERRO", reason, 3, "bancada-1")});
    EXPECT_NE(unit.find("A operação não foi concluida! / Nacks = 4 / Code10 = 0\n"), std::string::npos) << unit;
    EXPECT_EQ(std::count(unit.begin(), unit.end(), '\n'), 5) << unit;  // 3 of the heading, the columns, the job
}

TEST(ReportLayout, theSummaryAndAUnitsJobsAsTextAndAsCsv) {
    ScopedEnv tz("TZ", "UTC");
    Summary summary;
    summary.Add(Job("2026-12-12T10:00:00Z", kUnit, "OK", "", 42, "bancada-1"));
    summary.Add(Job("2026-12-12T10:05:00Z", kUnit, "ERRO", "porta perdida", 61.4, "bancada-1"));
    summary.Add(Job("2026-12-12T10:06:00Z", kOtherUnit, "OK", "", 40, "bancada-2"));
    const ReportRequest request{"2026-12-12", "", "", false};
    EXPECT_EQ(SummaryText("r.sqlite", request, summary.Groups(), summary.Total()),
              "Registro: r.sqlite\n"
              "Período: desde 2026-12-12 (dias em hora local)\n"
              "\n"
              "Dia         Estação    Atendidas      OK    ERRO  Rendimento  Ciclo mediano  Ciclo médio\n"
              "2026-12-12  bancada-1          2       1       1      50,0 %          00:52        00:52\n"
              "            falhas mais frequentes: porta perdida (1)\n"
              "2026-12-12  bancada-2          1       1       0     100,0 %          00:40        00:40\n"
              "Total                          3       2       1      66,7 %          00:42        00:48\n"
              "            falhas mais frequentes: porta perdida (1)\n");
    EXPECT_EQ(SummaryCsv(summary.Groups(), summary.Total()),
              "day,station,served,ok,erro,yield_percent,cycle_median_s,cycle_mean_s,failure_1,failure_1_count,"
              "failure_2,failure_2_count,failure_3,failure_3_count\r\n"
              "2026-12-12,bancada-1,2,1,1,50.0,51.7,51.7,porta perdida,1,,,,\r\n"
              "2026-12-12,bancada-2,1,1,0,100.0,40.0,40.0,,,,,,\r\n"
              "total,,3,2,1,66.7,42.0,47.8,porta perdida,1,,,,\r\n");
    EXPECT_EQ(SummaryText("r.sqlite", {}, {}, {}),
              "Registro: r.sqlite\nPeríodo: todo o registro (dias em hora local)\n\nNenhum trabalho no período.\n");

    JobRecord csvOnly;
    csvOnly.line = {"2026-12-12T11:00:00Z", "ttyACM1", kUnit, "4", "2.43", "2.43", "kept", "0x0E", "0x1", "OK", ""};
    const std::vector<JobRecord> jobs = {Job("2026-12-12T10:05:00Z", kUnit, "ERRO", "porta perdida", 61.4, "bancada-1"),
                                         csvOnly};
    EXPECT_EQ(UnitText("r.sqlite", "4F52564C53494D0000000001", jobs),
              "Registro: r.sqlite\n"
              "Unidade 4F52564C 53494D00 00000001: 2 trabalhos, do mais antigo ao mais novo\n"
              "\n"
              "Data e hora          Estação    Porta         Operador  Firmware     Configuração  Resultado  Ciclo  Motivo\n"
              "2026-12-12 10:05:00  bancada-1  /dev/ttyACM0  maria     2.42 → 2.43  repaired      ERRO       01:01  porta perdida\n"
              "2026-12-12 11:00:00  -          ttyACM1       -         2.43         kept          OK         -\n");
    const std::string csv = UnitCsv({jobs[0]});
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "job_id,time_utc,port,unit_id,hardware,firmware_before,firmware_after,"
                                               "configuration,config_xor8,config_sum32,result,reason,station,slot,"
                                               "started_utc,duration_s,profile,profile_xor8,profile_sum32,operator");
    EXPECT_NE(csv.find("," + std::string(kUnit) + ",4,2.42,2.43,repaired,0x0E,0x0001ABCD,ERRO,porta perdida,bancada-1,"
                       "/dev/ttyACM0,2026-12-12T10:05:00Z,61.400,frota.orvcfg,0x11,0x00012345,maria\r\n"),
              std::string::npos)
        << csv;
}

TEST(ReportLayout, aSpreadsheetTakesNoFieldForAFormula) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"porta perdida", "porta perdida"},   {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+55 11", "'+55 11"},                {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},            {"a,b", "\"a,b\""},
        {"linha 1\nlinha 2", "\"linha 1\nlinha 2\""},
    };
    for (const auto& c : cases) EXPECT_EQ(SpreadsheetField(c.in), c.out) << c.in;
}

// The same jobs give the same report whichever database holds them.
TEST(ReportStores, sqliteAndPostgresGiveTheSameReportAndACsvWhatItHolds) {
    PgTestServer pg;
    ORVEL_NEED_POSTGRES(pg);
    setenv("PGPASSFILE", pg.PassFile().c_str(), 1);
    ScopedEnv tz("TZ", "UTC");
    sim::TempDir dir("orvel-record-test");
    const std::vector<std::string> locations = {dir.File("r.sqlite"), pg.NewDatabase("orvel_report"), dir.File("r.csv")};
    std::vector<JobRecord> jobs = {Job("2026-12-12T10:00:00Z", kUnit, "OK", "", 42, "b1"),
                                   Job("2026-12-12T10:05:00Z", kOtherUnit, "ERRO", "porta perdida", 61, "b1"),
                                   Job("2026-12-13T10:06:00Z", kUnit, "OK", "", 40, "b2")};
    std::vector<std::string> reports;
    for (const std::string& location : locations) {
        const RecordSource source = std::get<RecordSource>(ParseRecordSource(location));
        auto store = MakeStore(source);
        for (const JobRecord& job : jobs) ASSERT_FALSE(store->Write(job)) << location;
        for (const ReportRequest& request :
             {ReportRequest{}, ReportRequest{"", "", "4f52564c53494d0000000001", true}}) {
            char* text = nullptr;
            size_t size = 0;
            std::FILE* out = open_memstream(&text, &size);
            EXPECT_EQ(RunReport(source, request, out, stderr), 0) << location;
            std::fclose(out);
            std::string report(text, size);
            std::free(text);
            // The text begins with the record's name.
            reports.push_back(request.csv ? report : report.substr(report.find('\n')));
        }
    }
    EXPECT_EQ(reports[0], reports[2]);
    EXPECT_EQ(reports[1], reports[3]);
    // A CSV has no station or cycle time, but the same counts and the unit's two jobs.
    EXPECT_NE(reports[4].find("2026-12-12  -                2       1       1      50,0 %              -            -"),
              std::string::npos)
        << reports[4];
    EXPECT_EQ(std::count(reports[5].begin(), reports[5].end(), '\n'), 3) << reports[5];
}

}  // namespace
}  // namespace orvel::record
