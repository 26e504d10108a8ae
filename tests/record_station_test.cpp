// orvel-station's record, run for real against a scripted child (each port a file holding the
// shell lines its child runs, as in production_station_test) and against the private
// PostgreSQL server: bad records refused before any unit, each store's rows, the server
// stopped and started again in the middle of a run, two stations at once, the report.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/config_image.h"
#include "history/unit_history.h"
#include "pg_test_server.h"
#include "record/record_keeper.h"
#include "record/spool.h"
#include "record/store.h"
#include "scripted_child.h"
#include "sim/child_process.h"

namespace orvel::record {
namespace {

using namespace std::chrono_literals;
using testing::PgTestServer;

const std::string kStation = ORVEL_BINARY_DIR "/orvel-station";
constexpr const char* kUnitId = "4F52564C 53494D00 00000001";

std::string Echo(const std::string& json) { return "echo '" + json + "'\n"; }
std::string UnitScript(const char* result, const char* reason) {
    return Echo(R"({"event":"start","port":"x","pid":1,"tool":"2.43.A"})") +
           Echo(std::string(R"({"event":"unit","unit_id":")") + kUnitId + R"(","hardware":4,"firmware":"2.42"})") +
           "sleep 0.1\n" +
           Echo(std::string(R"({"event":"result","result":")") + result + R"(","reason":")" + reason +
                R"(","unit_id":")" + kUnitId + R"(","hardware":"4","firmware_before":"2.42","firmware_after":"2.43",)" +
                R"("configuration":"profile","config_xor8":"0x0E","config_sum32":"0x0001ABCD"})") +
           (std::string(result) == "OK" ? "exit 0\n" : "exit 1\n");
}
const std::string kOk = UnitScript("OK", "");
const std::string kErro = UnitScript("ERRO", "porta perdida");

std::vector<JobRecord> ReadJobs(const std::string& location) {
    std::vector<JobRecord> jobs;
    auto store = MakeStore(std::get<RecordSource>(ParseRecordSource(location)));
    if (const auto error = store->Read({}, [&](JobRecord&& job) { jobs.push_back(std::move(job)); }))
        ADD_FAILURE() << error->text;
    return jobs;
}

class RecordStation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        child_ = dir_.File("fake-child");
        testing::WriteScriptedChild(child_);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("ORVEL_STATION_CHILD", QString::fromStdString(child_));
        env_.insert("ORVEL_STATION_POLL_MS", "100");
        env_.insert("ORVEL_STATION_RETRY_MS", "200");
        env_.insert("ORVEL_STATION_RECORD_RETRY_MS", "200");
        env_.insert("XDG_STATE_HOME", QString::fromStdString(dir_.File("state")));
        env_.insert("PGPASSFILE", QString::fromStdString(pg_.PassFile()));
        setenv("PGPASSFILE", pg_.PassFile().c_str(), 1);  // for our own look at the record
    }
    void TearDown() override {
        for (auto& station : stations_) {
            if (station->state() != QProcess::NotRunning) {
                station->kill();
                station->waitForFinished(5000);
            }
        }
    }

    std::string Port(const std::string& name, const std::string& script) {
        const std::string path = dir_.File(name);
        std::ofstream(path) << script;
        return path;
    }
    // The unit leaves its port and another one comes: a new job there.
    void Replug(const std::string& port) {
        const std::string script = sim::ReadText(port);
        std::filesystem::remove(port);
        std::this_thread::sleep_for(400ms);  // several polls see the port gone
        std::ofstream(port) << script;
    }
    bool ChildStarted(const std::string& port) { return std::filesystem::exists(port + ".args"); }

    QProcess& Launch(const QStringList& args) {
        stations_.push_back(std::make_unique<QProcess>());
        QProcess& station = *stations_.back();
        station.setProcessEnvironment(env_);
        station.start(QString::fromStdString(kStation), args);
        EXPECT_TRUE(station.waitForStarted(5000));
        return station;
    }
    // Waits for `station` to end by itself; its exit status, -1 when it did not end in time.
    int Finish(QProcess& station, std::chrono::milliseconds bound = 30s) {
        const bool ended = station.waitForFinished(static_cast<int>(bound.count()));
        out_ = station.readAllStandardOutput().toStdString();
        err_ = station.readAllStandardError().toStdString();
        if (!ended) return -1;
        return station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
    }
    int Run(const QStringList& args, std::chrono::milliseconds bound = 30s) { return Finish(Launch(args), bound); }
    template <typename Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds bound = 15s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    std::string SpoolFile(const std::string& location) {
        return SpoolPath(dir_.File("state") + "/orveltool", std::get<RecordSource>(ParseRecordSource(location)));
    }

    sim::TempDir dir_{"orvel-record-station"};
    PgTestServer pg_;
    std::string child_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> stations_;
    std::string out_, err_;
};

TEST_F(RecordStation, aRecordThatCannotBeWrittenEndsTheStationWithStatusTwoAndOneLineBeforeAnyUnit) {
    const std::string port = Port("ok", kOk);
    ASSERT_EQ(::mkfifo(dir_.File("fifo.csv").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir_.File("fifo.sqlite").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir_.File("null.csv"));
    std::filesystem::create_symlink("/dev/full", dir_.File("full.csv"));
    std::filesystem::create_directory(dir_.File("folder.csv"));
    std::ofstream(dir_.File("notes.sqlite")) << "not a database\n";
    struct Case {
        std::string record;
        std::string says;
    };
    std::vector<Case> cases = {
        {dir_.File("fifo.csv"), "não é um arquivo comum"},
        {dir_.File("fifo.sqlite"), "não é um arquivo comum"},
        {dir_.File("null.csv"), "não é um arquivo comum"},
        {dir_.File("full.csv"), "não é um arquivo comum"},
        {"/dev/null", "não é um registro"},
        {dir_.File("folder.csv"), "é uma pasta"},
        {dir_.File("notes.sqlite"), "file is not a database"},
        {"postgresql://orvel@/orvel?sslmode=talvez", "invalid sslmode value"},
    };
    if (pg_.Running()) {
        cases.push_back({"postgresql://orvel:N0tTh3P4ss@/orvel?host=" + pg_.Socket(), "password authentication failed"});
    } else if (PgTestServer::Required()) {
        ADD_FAILURE() << "the test server is not running";
    }
    env_.insert("PGPASSFILE", "/nonexistent/pgpass");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(port), "--record", QString::fromStdString(c.record)},
                      10s),
                  2)
            << "ended in time with status 2";
        EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
        EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
        EXPECT_EQ(out_, "");
        EXPECT_EQ((err_ + out_).find("N0tTh3P4ss"), std::string::npos) << "the password is never shown";
        EXPECT_FALSE(ChildStarted(port)) << "no unit was touched";
    }
    EXPECT_EQ(sim::ReadText(dir_.File("notes.sqlite")), "not a database\n");
}

TEST_F(RecordStation, eachStoreGetsOneRowPerJobWithWhereWhenByWhomAndWithWhat) {
    std::vector<uint8_t> image(kConfigImageSize);
    BuildConfigImage(kDefaultPresetFields, std::span<uint8_t, kConfigImageSize>(image.data(), kConfigImageSize));
    const std::string profile = dir_.File("frota.orvcfg");
    std::ofstream(profile, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    const ImageCheckValues check = ComputeCheckValues(image);
    const std::string ok = Port("ok", kOk);
    const std::string erro = Port("erro", kErro);
    std::vector<std::string> records = {dir_.File("linha.csv"), dir_.File("linha.sqlite")};
    if (pg_.Running()) records.push_back(pg_.NewDatabase("orvel_station"));
    else if (PgTestServer::Required()) ADD_FAILURE() << "the test server is not running";
    for (const std::string& record : records) {
        SCOPED_TRACE(record);
        const auto before = std::chrono::system_clock::now() - 1s;
        EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(ok + "," + erro), "--record",
                       QString::fromStdString(record), "--operator", "Ana Souza", "--profile",
                       QString::fromStdString(profile)}),
                  1)
            << out_ << err_;
        const std::string label = std::get<RecordSource>(ParseRecordSource(record)).label;
        EXPECT_NE(out_.find(" - registro: " + label + "\n"), std::string::npos) << out_;
        const auto jobs = ReadJobs(record);
        ASSERT_EQ(jobs.size(), 2u);
        std::set<std::string> ids;
        for (const JobRecord& job : jobs) {
            EXPECT_EQ(job.line.unit_id, kUnitId);
            if (record.ends_with(".csv")) continue;  // a CSV keeps the service record's columns only
            ids.insert(job.jobId);
            EXPECT_EQ(job.station, HostName());
            EXPECT_EQ(job.slot, job.line.port);
            EXPECT_EQ(job.line.result, job.slot == ok ? "OK" : "ERRO");
            EXPECT_EQ(job.operatorName, "Ana Souza");
            EXPECT_EQ(job.profile, "frota.orvcfg");
            EXPECT_EQ(job.profileXor8, HexXor8(check.XOR8));
            EXPECT_EQ(job.profileSum32, HexSum32(check.SUM32));
            EXPECT_GE(job.startedUtc, IsoUtc(before));
            EXPECT_LE(job.startedUtc, job.line.time_utc);
            ASSERT_TRUE(job.duration);
            EXPECT_GT(*job.duration, 0.05);
            EXPECT_LT(*job.duration, 10);
        }
        if (!record.ends_with(".csv")) {
            EXPECT_EQ(ids.size(), 2u);
        }
    }
}

TEST_F(RecordStation, theServerStoppedAndStartedAgainInTheMiddleOfARunLosesAndDoublesNothing) {
    ORVEL_NEED_POSTGRES(pg_);
    // A server of this test's own: stopping the shared one would disturb the other tests.
    sim::TempDir serverDir("orvel-pg");
    PgTestServer server(serverDir.Path().string());
    ASSERT_EQ(server.Script("start"), 0);
    struct StopAtEnd {
        PgTestServer& server;
        ~StopAtEnd() { server.Script("stop"); }
    } stopAtEnd{server};
    std::string url = sim::ReadText(serverDir.File("url"));
    url.erase(url.find_last_not_of('\n') + 1);
    env_.insert("PGPASSFILE", QString::fromStdString(server.PassFile()));
    const auto rows = [&] { return server.Value(url, "SELECT count(*) FROM service_record"); };

    const std::string a = Port("a", kOk);
    const std::string b = Port("b", kOk);
    QProcess& station = Launch({"--ports", QString::fromStdString(a + "," + b), "--record", QString::fromStdString(url)});
    std::string out;
    const auto saw = [&](const std::string& text) {
        station.waitForReadyRead(20);  // no event loop here: this reads the pipe
        out += station.readAllStandardOutput().toStdString();
        return out.find(text) != std::string::npos;
    };
    ASSERT_TRUE(WaitFor([&] { return rows() == "2"; })) << rows();

    ASSERT_EQ(server.Script("stop"), 0);
    Replug(a);
    Replug(b);
    ASSERT_TRUE(WaitFor([&] { return saw("registro atrasado: 2 linhas na fila local: registro "); })) << out;

    ASSERT_EQ(server.Script("start"), 0);
    ASSERT_TRUE(WaitFor([&] { return rows() == "4" && saw(" - registro em dia\n"); })) << rows() << "\n" << out;
    // And the lines sent have left the spool, as another station (or a crash now) sees it.
    const auto spooled = [&] {
        auto spool = record::Spool::Open(SpoolFile(url), "");
        std::string error;
        return std::get<std::unique_ptr<record::Spool>>(spool)->Count("", error)->waiting;
    };
    EXPECT_TRUE(WaitFor([&] { return spooled() == 0; }, 5s)) << spooled();
    Replug(a);
    ASSERT_TRUE(WaitFor([&] { return rows() == "5"; })) << rows();
    ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
    EXPECT_EQ(Finish(station), 128 + SIGTERM) << out << out_;

    EXPECT_EQ(server.Value(url, "SELECT count(DISTINCT job_id) FROM service_record"), "5");
    EXPECT_EQ(server.Value(url, "SELECT count(*) FROM service_record WHERE slot = '" + a + "'"), "3");
    EXPECT_EQ(server.Value(url, "SELECT count(*) FROM service_record WHERE slot = '" + b + "'"), "2");

    // A --once run that ends while the server is away says where its line waits, and exits 4.
    ASSERT_EQ(server.Script("stop"), 0);
    EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(a), "--record", QString::fromStdString(url)}), 4)
        << out_ << err_;
    EXPECT_NE(out_.find("registro indisponível por enquanto"), std::string::npos) << out_;
    EXPECT_NE(out_.find("registro atrasado: 1 linha desta execução espera na fila local " + SpoolFile(url)),
              std::string::npos)
        << out_;
    // The next run, with the server back, sends it before its own.
    ASSERT_EQ(server.Script("start"), 0);
    EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(b), "--record", QString::fromStdString(url)}), 0)
        << out_ << err_;
    EXPECT_NE(out_.find(" - registro atrasado: 1 linha na fila local: de execuções anteriores (" + SpoolFile(url) +
                        "), enviando\n"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find(" - registro em dia\n"), std::string::npos) << out_;
    EXPECT_EQ(rows(), "7");
    EXPECT_EQ(server.Value(url, "SELECT count(DISTINCT job_id) FROM service_record"), "7");
}

TEST_F(RecordStation, twoStationsWritingAtOnceLoseAndDuplicateNothing) {
    std::vector<std::string> records = {dir_.File("linha.sqlite")};
    if (pg_.Running()) records.push_back(pg_.NewDatabase("orvel_two"));
    else if (PgTestServer::Required()) ADD_FAILURE() << "the test server is not running";
    for (size_t r = 0; r < records.size(); ++r) {
        const std::string& record = records[r];
        SCOPED_TRACE(record);
        std::vector<QProcess*> stations;
        std::vector<std::string> watched;  // ("slots" is a word of Qt's)
        for (const char* bench : {"b1", "b2"}) {
            std::string ports;
            for (int i = 0; i < 4; ++i) {
                const std::string port = Port(std::to_string(r) + bench + "-" + std::to_string(i), kOk);
                ports += (ports.empty() ? "" : ",") + port;
                watched.push_back(port);
            }
            stations.push_back(&Launch({"--once", "--ports", QString::fromStdString(ports), "--record",
                                        QString::fromStdString(record), "--operator", bench}));
        }
        for (QProcess* station : stations) EXPECT_EQ(Finish(*station), 0) << out_ << err_;
        const auto jobs = ReadJobs(record);
        std::set<std::string> ids, seen;
        for (const JobRecord& job : jobs) {
            ids.insert(job.jobId);
            seen.insert(job.slot);
        }
        EXPECT_EQ(jobs.size(), 8u);
        EXPECT_EQ(ids.size(), 8u);
        EXPECT_EQ(seen, std::set<std::string>(watched.begin(), watched.end()));
    }
}

TEST_F(RecordStation, theReportReadsWhatTheStationWrote) {
    const std::string record = dir_.File("linha.sqlite");
    const std::string ok = Port("ok", kOk);
    const std::string erro = Port("erro", kErro);
    ASSERT_EQ(Run({"--once", "--ports", QString::fromStdString(ok + "," + erro), "--record",
                   QString::fromStdString(record)}),
              1);
    env_.insert("TZ", "UTC");
    ASSERT_EQ(Run({"--report", "--record", QString::fromStdString(record)}), 0) << err_;
    const std::string today = IsoUtc(std::chrono::system_clock::now()).substr(0, 10);
    EXPECT_NE(out_.find("Registro: " + record + "\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find(today + "  " + HostName()), std::string::npos) << out_;
    EXPECT_NE(out_.find("50,0 %"), std::string::npos) << out_;
    EXPECT_NE(out_.find("falhas mais frequentes: porta perdida (1)"), std::string::npos) << out_;

    ASSERT_EQ(Run({"--report", "--record", QString::fromStdString(record), "--unit", kUnitId}), 0) << err_;
    const std::string spaced = out_;
    EXPECT_NE(spaced.find("Unidade 4F52564C 53494D00 00000001: 2 trabalhos"), std::string::npos) << spaced;
    ASSERT_EQ(Run({"--report", "--record", QString::fromStdString(record), "--unit", "4f52564c53494d0000000001"}), 0);
    EXPECT_EQ(out_, spaced);
    ASSERT_EQ(Run({"--report", "--record", QString::fromStdString(record), "--since", QString::fromStdString(today),
                   "--csv"}),
              0);
    EXPECT_EQ(out_.rfind("day,station,served,ok,erro,yield_percent,", 0), 0u) << out_;
    EXPECT_NE(out_.find("\r\n" + today + "," + HostName() + ",2,1,1,50.0,"), std::string::npos) << out_;

    const struct {
        QStringList args;
        const char* says;
    } bad[] = {
        {{"--report", "--since", "ontem"}, "--since: ontem não é uma data"},
        {{"--report", "--ports", "ttyACM0"}, "--ports não vale com --report"},
        {{"--since", "2026-12-12"}, "--since só vale com --report"},
        {{"--report", "--record", QString::fromStdString(dir_.File("none.sqlite"))}, "none.sqlite"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.says);
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
        EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.File("none.sqlite")));
}

}  // namespace
}  // namespace orvel::record
