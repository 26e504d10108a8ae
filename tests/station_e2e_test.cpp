// orvel-station with the real headless tool against simulated units: several units at once,
// each ending with the configuration it should hold, and one record line per unit.
#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/config_image.h"
#include "history/unit_history.h"
#include "sim_harness.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

// Runs the station binary end to end against simulated units, each in a folder of its own with its
// own serial link, and checks both the record the station writes and what each simulator reports
// once it is terminated. Each test starts its Unit simulators and waits for their "stop with"
// line, so that the links exist before the station opens them. It then runs the station through
// RunStation, or through a bare QProcess when it must be signalled mid-run, and reads the record
// back with RowsByPort or RecordRows. The assertions read the record's columns as: 1 port, 3
// hardware, 4 and 5 firmware before and after, 6 configuration action, 7 and 8 check values, 9
// result and 10 reason.
const std::string kStation = ORVEL_BINARY_DIR "/orvel-station";

// One simulated unit in a folder of its own, its link there too.
struct Unit {
    // The link path goes in front of the caller's options, so every simulator gets "--link
    // <dir>/ttyORVEL" first. dir can already be used here because members are initialised before
    // the constructor body runs.
    explicit Unit(std::vector<std::string> args) {
        args.insert(args.begin(), {"--link", dir.File("ttyORVEL")});
        sim = std::make_unique<SimProcess>(dir, args);
    }
    // This is the same path given to the simulator. The tests use it both as the station's --ports
    // entry and as the key of the unit's record row.
    std::string Link() const { return dir.File("ttyORVEL"); }
    // It is declared before sim, so sim is destroyed first and the simulator object never outlives
    // its folder.
    TempDir dir{"orvel-station-e2e"};
    std::unique_ptr<SimProcess> sim;
};

// The record's lines as fields (no field here holds a comma or a quote).
std::vector<std::vector<std::string>> RecordRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream text(ReadText(path));
    for (std::string line; std::getline(text, line);) {
        // Strips a trailing carriage return so that CRLF-terminated lines give the same fields as
        // plain ones.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        // getline drops a final empty field, so "a,b," yields only "a" and "b". This line adds the
        // empty one back, which keeps an empty reason column counted and makes such a row still
        // hold 11 fields.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        // An empty line is kept as a row with no fields at all.
        rows.push_back(fields);
    }
    return rows;
}

// port -> its row
std::map<std::string, std::vector<std::string>> RowsByPort(const std::string& path) {
    std::map<std::string, std::vector<std::string>> byPort;
    const auto rows = RecordRows(path);
    // Row 0 is the header. An empty file fails the test but returns an empty map, so the caller's
    // size assertion reports it rather than indexing into nothing.
    EXPECT_FALSE(rows.empty());
    if (rows.empty()) return byPort;
    EXPECT_EQ(rows.front().size(), 11u);
    // Rows are keyed by column 1, the port. A second row for the same port replaces the first, so
    // duplicates shrink the map and the callers' size checks catch them.
    for (size_t i = 1; i < rows.size(); ++i) byPort[rows[i].at(1)] = rows[i];
    return byPort;
}

// Returns the exit code, or -2 if the program never started. It returns -1 if the program ran past
// 120 s (it is then killed) or did not exit normally. out receives stdout followed by stderr, so
// the interleaving of the two streams is lost.
int RunStation(const QStringList& args, std::string& out, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess station;
    station.setProcessEnvironment(env);
    station.start(QString::fromStdString(kStation), args);
    if (!station.waitForStarted(5000)) return -2;
    const bool ended = station.waitForFinished(120000);
    // Output is read before any kill, so a hung run still shows what it printed in the failure
    // message.
    out = station.readAllStandardOutput().toStdString() + station.readAllStandardError().toStdString();
    if (!ended) {
        station.kill();
        station.waitForFinished(5000);
        return -1;
    }
    // exitCode only means something after a normal exit, so a crash is reported as -1, the same as
    // a timeout.
    return station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
}

// Computes the expected record text for an image's XOR8 and SUM32 apart from the station, so that
// record columns 7 and 8 can be compared as strings.
std::string Xor8Of(const Image& image) { return HexXor8(ComputeCheckValues(image).XOR8); }
std::string Sum32Of(const Image& image) { return HexSum32(ComputeCheckValues(image).SUM32); }

TEST(StationE2E, unitsAtOnceAreUpdatedRepairedOrKeptEachWithItsLine) {
    // Two units on the old firmware with a blank configuration surround one that is already
    // current. This checks that each of the three gets its own row whatever its neighbours need.
    Unit old1({"--fw", "2.42", "--config", "blank"});
    Unit current({});
    Unit old2({"--fw", "2.42", "--config", "blank"});
    for (Unit* unit : {&old1, &current, &old2}) ASSERT_TRUE(unit->sim->WaitForOutput("stop with", 5s));
    TempDir work("orvel-station-e2e");
    const std::string record = work.File("record.csv");
    std::string out;
    // With --once the station has to end by itself after serving the listed ports. Exit code 0 is
    // expected here because every unit ends OK.
    EXPECT_EQ(RunStation({"--once", "--ports",
                          QString::fromStdString(old1.Link() + "," + current.Link() + "," + old2.Link()), "--record",
                          QString::fromStdString(record)},
                         out),
              0)
        << out;
    const Image preset = ImageOf(kDefaultPresetFields);
    auto rows = RowsByPort(record);
    ASSERT_EQ(rows.size(), 3u) << out;
    for (Unit* unit : {&old1, &old2}) {
        SCOPED_TRACE(unit->Link());
        const auto& row = rows[unit->Link()];
        // Columns 3 to 10: hardware 4, firmware v2.42 raised to v2.43, configuration "repaired"
        // with the default preset's check values, result OK and an empty reason.
        EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.end()),
                  (std::vector<std::string>{"4", "v2.42", "v2.43", "repaired", Xor8Of(preset), Sum32Of(preset), "OK", ""}));
        // The simulator is terminated before its stdout is searched, so its closing summary is
        // part of the text.
        ASSERT_TRUE(unit->sim->Terminate().has_value());
        const std::string summary = unit->sim->Stdout();
        EXPECT_NE(UploadLine(summary, "firmware").find("check values match"), std::string::npos) << summary;
        EXPECT_NE(summary.find(StoredConfigText(preset)), std::string::npos) << summary;
    }
    // The current unit keeps v2.43 and its configuration is "kept". Its simulator must show no
    // firmware upload and no configuration upload at all.
    const auto& row = rows[current.Link()];
    EXPECT_EQ(row.at(4), "v2.43");
    EXPECT_EQ(row.at(5), "v2.43");
    EXPECT_EQ(row.at(6), "kept");
    EXPECT_EQ(row.at(9), "OK");
    ASSERT_TRUE(current.sim->Terminate().has_value());
    EXPECT_EQ(UploadLine(current.sim->Stdout(), "firmware"), "");
    EXPECT_EQ(UploadLine(current.sim->Stdout(), "configuration"), "") << "a valid configuration is left alone";
}

TEST(StationE2E, aProfileIsWrittenWhereTheUnitDiffersAndLeftWhereItHoldsIt) {
    ConfigFields fleet = kDefaultPresetFields;
    // Two fields are changed from the preset so that the profile's check values differ from those
    // of a repaired unit.
    fleet.PING = 120;
    fleet.VMX = 110;
    const Image profile = ImageOf(fleet);
    TempDir work("orvel-station-e2e");
    const std::string profilePath = work.File("fleet.orvcfg");
    // The temporary ofstream is closed, and so flushed, at the end of this full expression, before
    // any simulator is started on the file.
    std::ofstream(profilePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));

    Unit blank({"--fw", "2.42", "--config", "blank"});
    // This unit starts already holding the profile, so it is the case where nothing should be
    // written.
    Unit holding({"--config", profilePath});
    for (Unit* unit : {&blank, &holding}) ASSERT_TRUE(unit->sim->WaitForOutput("stop with", 5s));
    const std::string record = work.File("record.csv");
    std::string out;
    EXPECT_EQ(RunStation({"--once", "--ports", QString::fromStdString(blank.Link() + "," + holding.Link()), "--profile",
                          QString::fromStdString(profilePath), "--record", QString::fromStdString(record)},
                         out),
              0)
        << out;
    auto rows = RowsByPort(record);
    ASSERT_EQ(rows.size(), 2u) << out;
    // The blank unit gets "profile" with the profile's own check values, while the one holding it
    // stays "kept".
    EXPECT_EQ(rows[blank.Link()].at(6), "profile");
    EXPECT_EQ(rows[blank.Link()].at(7), Xor8Of(profile));
    EXPECT_EQ(rows[blank.Link()].at(8), Sum32Of(profile));
    EXPECT_EQ(rows[holding.Link()].at(6), "kept");
    EXPECT_EQ(rows[holding.Link()].at(9), "OK");
    ASSERT_TRUE(blank.sim->Terminate().has_value());
    ASSERT_TRUE(holding.sim->Terminate().has_value());
    EXPECT_NE(blank.sim->Stdout().find(StoredConfigText(profile)), std::string::npos) << blank.sim->Stdout();
    EXPECT_EQ(UploadLine(holding.sim->Stdout(), "configuration"), "") << holding.sim->Stdout();
}

// Bound by a slot map to its socket's stable name, or named by the name it first had: either
// way the child follows its unit to the device it comes back on.
TEST(StationE2E, aUnitThatComesBackOnAnotherTerminalAfterItsFirmwareIsFinishedInItsSlot) {
    // Both ways of watching run in one loop, each pass with fresh temporary folders and a fresh
    // simulator.
    for (const bool bySlots : {true, false}) {
        SCOPED_TRACE(bySlots ? "a slot of a map" : "a port named by its first name");
        // The stable names of the sockets, in a folder of the test's own.
        TempDir byPath("orvel-station-by-path");
        // This is only a file name inside byPath; the simulator makes it a link to whichever
        // device the unit is on.
        const std::string socket = "pci-0000:00:14.0-usb-0:1.2:1.0";
        // Its first name goes with the restart and the unit comes back under the next one, as
        // ttyACM0 and ttyACM1 do; the stable name follows it.
        TempDir next("orvel-station-e2e");
        Unit unit({"--fw", "2.42", "--config", "blank", "--stable-link", byPath.File(socket), "--reenumerate-as",
                   next.File("ttyACM1")});
        ASSERT_TRUE(unit.sim->WaitForOutput("stop with", 5s));
        // canonical resolves the stable link to its current target, recorded before the run so the
        // device after the restart can be compared with it.
        const std::string before = std::filesystem::canonical(byPath.File(socket)).string();
        TempDir work("orvel-station-e2e");
        const std::string map = work.File("bancada.slots");
        // The map has a comment line and two slots. Only A1's socket has a link in byPath, so the
        // other slot has no unit.
        std::ofstream(map) << "# bancada 1\nA1=" << socket << "\nA2=pci-0000:00:14.0-usb-0:1.3:1.0\n";
        const std::string record = work.File("record.csv");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The station's environment gets ORVEL_SERIAL_BY_PATH set to the folder holding the stable
        // link, the folder where the map's socket names are expected to be resolved.
        env.insert("ORVEL_SERIAL_BY_PATH", QString::fromStdString(byPath.Path().string()));
        const QStringList watch = bySlots ? QStringList{"--slots", QString::fromStdString(map)}
                                          : QStringList{"--ports", QString::fromStdString(unit.Link())};
        std::string out;
        EXPECT_EQ(RunStation(QStringList{"--once", "--record", QString::fromStdString(record)} + watch, out, env), 0)
            << out;
        std::error_code ec;
        // The error_code overload turns a missing link into an empty path instead of an exception,
        // so the comparison below fails rather than aborting the test.
        const std::string after = std::filesystem::canonical(byPath.File(socket), ec).string();
        ASSERT_TRUE(unit.sim->Terminate().has_value());
        const std::string summary = unit.sim->Stdout();
        EXPECT_NE(summary.find("re-enumerated after the restart"), std::string::npos) << summary;
        ASSERT_NE(after, before) << "the unit came back on another terminal";
        // symlink_status checks the link itself, not its target, so a dangling first name still
        // counts as present.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(unit.Link()))) << "the first name went";
        const auto rows = RecordRows(record);
        ASSERT_EQ(rows.size(), 2u) << "one unit, served once:\n" << out;
        const auto& row = rows[1];
        ASSERT_EQ(row.size(), 11u);
        if (bySlots)
            EXPECT_EQ(row[1], "A1 " + after.substr(5)) << "the slot's label and the device the unit ended on";
        else
            EXPECT_EQ(row[1], unit.Link()) << "the port as the operator named it";
        // Columns 3 to 6 only: the check values and reason are covered by the first test.
        EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.begin() + 7),
                  (std::vector<std::string>{"4", "v2.42", "v2.43", "repaired"}));
        EXPECT_EQ(row[9], "OK") << out;
        EXPECT_NE(UploadLine(summary, "firmware").find("check values match"), std::string::npos) << summary;
        EXPECT_NE(summary.find(StoredConfigText(ImageOf(kDefaultPresetFields))), std::string::npos) << summary;
    }
}

// The pids of the running children of `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    // Each numeric entry under /proc is a process. Its stat file gives the parent pid two fields
    // after the parenthesised name.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadText(entry.path().string() + "/stat");
        // The name inside the parentheses may itself hold spaces or ')'. Parsing therefore starts
        // after the last ')', and +2 skips ") ", so "42 (x) S 7 ..." reads state "S" and ppid 7.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

TEST(StationE2E, stoppingDuringUploadsEndsEveryChildAndRecordsTheUnitsAsInterrupted) {
    // Slow replies: the uploads take seconds, so the stop comes in their middle.
    Unit first({"--fw", "2.42", "--config", "blank", "--latency", "2"});
    Unit second({"--fw", "2.42", "--config", "blank", "--latency", "2"});
    for (Unit* unit : {&first, &second}) ASSERT_TRUE(unit->sim->WaitForOutput("stop with", 5s));
    TempDir work("orvel-station-e2e");
    const std::string record = work.File("record.csv");
    QProcess station;
    // A bare QProcess without --once is used because the station has to be signalled while it
    // runs, not awaited.
    station.start(QString::fromStdString(kStation),
                  {"--ports", QString::fromStdString(first.Link() + "," + second.Link()), "--record",
                   QString::fromStdString(record)});
    ASSERT_TRUE(station.waitForStarted(5000));
    std::string out;
    const auto end = SteadyClock::now() + 30s;
    auto uploading = [&](const Unit& unit) {
        return out.find(unit.Link() + " atualizando firmware 10%") != std::string::npos;
    };
    // Polls stdout in 100 ms steps, for at most 30 s, until both units' "atualizando firmware 10%"
    // lines have appeared.
    while (!(uploading(first) && uploading(second)) && SteadyClock::now() < end) {
        station.waitForReadyRead(100);
        out += station.readAllStandardOutput().toStdString();
    }
    ASSERT_TRUE(uploading(first) && uploading(second)) << out;
    const pid_t stationPid = static_cast<pid_t>(station.processId());
    // The children are listed before the signal, so afterwards each pid can be checked for having
    // gone.
    const std::vector<pid_t> children = ChildrenOf(stationPid);
    EXPECT_EQ(children.size(), 2u);
    ::kill(stationPid, SIGTERM);
    ASSERT_TRUE(station.waitForFinished(15000));
    // 143 is 128 plus SIGTERM's number 15.
    EXPECT_EQ(station.exitCode(), 143) << "128 + SIGTERM, as a shell says it";
    // kill with signal 0 only tests whether the pid can still be signalled; a nonzero return means
    // the child is no longer there.
    for (const pid_t child : children) EXPECT_NE(::kill(child, 0), 0) << "child " << child << " is left";
    auto rows = RowsByPort(record);
    ASSERT_EQ(rows.size(), 2u);
    for (Unit* unit : {&first, &second}) {
        SCOPED_TRACE(unit->Link());
        // Both interrupted units must still get a row, with ERRO and the reason "interrompido".
        EXPECT_EQ(rows[unit->Link()].at(9), "ERRO");
        EXPECT_EQ(rows[unit->Link()].at(10), "interrompido");
        ASSERT_TRUE(unit->sim->Terminate().has_value());
        // The unit keeps its old firmware, as after a pulled cable.
        EXPECT_NE(unit->sim->Stdout().find("firmware: no verified firmware received"), std::string::npos)
            << unit->sim->Stdout();
    }
}

TEST(StationE2E, aDatabaseRecordKeepsEveryJobAndTheReportFindsAUnitsJobsOnEveryRun) {
    Unit old({"--fw", "2.42", "--config", "blank", "--id", "0A1B2C3D:00000001:00000002"});
    Unit current({"--id", "0A1B2C3D:00000001:00000003"});
    for (Unit* unit : {&old, &current}) ASSERT_TRUE(unit->sim->WaitForOutput("stop with", 5s));
    TempDir work("orvel-station-e2e");
    // The .sqlite record path selects a database record, which keeps every job across runs instead
    // of one row per port.
    const QString record = QString::fromStdString(work.File("linha.sqlite"));
    std::string out;
    ASSERT_EQ(RunStation({"--once", "--ports", QString::fromStdString(old.Link() + "," + current.Link()), "--record",
                          record, "--operator", "Ana"},
                         out),
              0)
        << out;
    // The same unit on the bench again: a second job, nothing left to do.
    ASSERT_EQ(RunStation({"--once", "--ports", QString::fromStdString(old.Link()), "--record", record}, out), 0) << out;

    // The unit is asked for in lowercase with spaces, unlike the colon-separated id the simulator
    // was given, and the report prints it in uppercase.
    ASSERT_EQ(RunStation({"--report", "--record", record, "--unit", "0a1b2c3d 00000001 00000002"}, out), 0) << out;
    EXPECT_NE(out.find("Unidade 0A1B2C3D 00000001 00000002: 2 trabalhos"), std::string::npos) << out;
    const size_t first = out.find("2.43  repaired  ");
    const size_t second = out.find("  kept  ");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    // The "repaired" job of the first run must come before the "kept" job of the second.
    EXPECT_LT(first, second) << "oldest first";
    EXPECT_NE(out.find("Ana"), std::string::npos) << out;

    ASSERT_EQ(RunStation({"--report", "--record", record, "--csv"}, out), 0) << out;
    // Three jobs in all: two for the old unit and one for the current unit.
    EXPECT_NE(out.find(",3,3,0,100.0,"), std::string::npos) << "three jobs, all OK:\n" << out;
    for (Unit* unit : {&old, &current}) ASSERT_TRUE(unit->sim->Terminate().has_value());
}

}  // namespace
}  // namespace orvel::testing
