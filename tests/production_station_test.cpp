// orvel-station against a scripted child: each port is a file holding the shell lines its
// child runs (the events it prints, how it ends), so every outcome a real child can have is
// one small script. The texts and the record line are also checked directly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_image.h"
#include "history/unit_history.h"
#include "production_station/slot_map.h"
#include "production_station/station_options.h"
#include "production_station/station_text.h"
#include "production_station/supervisor.h"
#include "scripted_child.h"
#include "sim/child_process.h"

namespace orvel::station {
namespace {

using namespace std::chrono_literals;

// Path of the station program built beside the tests; each StationRun test starts it as a separate
// process and reads only its exit status, its output and the record it writes.
const std::string kStation = ORVEL_BINARY_DIR "/orvel-station";

// Unit identifier that every scripted child reports; Row, Expected and the live-line tests compare
// against it, so Unit and Result must print this exact text.
constexpr const char* kUnitId = "4F52564C 53494D00 00000001";

// The child's events, as the headless tool prints them.
std::string Echo(const std::string& json) { return "echo '" + json + "'\n"; }
// Echoes a "unit" event with the shared identifier, hardware as the number 4 and the given
// firmware. A script that prints it twice, before and after the firmware step, gives the station
// both the firmware before and the firmware after.
std::string Unit(const char* firmware) {
    return Echo(std::string(R"({"event":"unit","unit_id":")") + kUnitId + R"(","hardware":4,"firmware":")" + firmware +
                R"("})");
}
// Echoes a "result" event. Each argument is spliced into the JSON as it stands, so a quote in a
// reason must already be escaped for JSON and survive the shell's single quotes; the box-text case
// passes \\\" for this reason. Hardware is the string "4" here, while Unit gives the number 4.
std::string Result(const char* result, const char* reason, const char* before, const char* after,
                   const char* configuration, const char* xor8, const char* sum32) {
    return Echo(std::string(R"({"event":"result","result":")") + result + R"(","reason":")" + reason +
                R"(","unit_id":")" + kUnitId + R"(","hardware":"4","firmware_before":")" + before +
                R"(","firmware_after":")" + after + R"(","configuration":")" + configuration +
                R"(","config_xor8":")" + xor8 + R"(","config_sum32":")" + sum32 + R"("})");
}
// Opening event of every script. Its port "x" and pid 1 never reach the record, whose port field
// is the path given to --ports, as each Row built with the real port shows.
const std::string kStart = Echo(R"({"event":"start","port":"x","pid":1,"tool":"2.43.A"})");
// Step event followed by a progress event at 50% (937 of 1873). The plain-log test expects this to
// appear as "atualizando firmware 50%".
const std::string kFirmwareStep =
    Echo(R"({"event":"step","step":"firmware"})") +
    Echo(R"({"event":"progress","step":"firmware","done":937,"total":1873,"percent":50})");

// Reads a whole file as bytes. A missing file gives an empty string, so Runs on a port that was
// never started gives 0, and ChildPid gives atoi("") = 0.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The record's lines after the header, each without its time (the first field).
std::vector<std::string> RecordLines(const std::string& path) {
    // Lines are split on CRLF only. The first line must be the header and is checked, not kept;
    // every later line keeps its first comma onward, so the time goes but the comma after it
    // stays: "T,ttyACM0,..." becomes ",ttyACM0,...". A missing record gives no lines.
    std::vector<std::string> lines;
    const std::string text = ReadAll(path);
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        if (start == 0) {
            EXPECT_EQ(line + "\r\n", ServiceRecordHeader());
            continue;
        }
        lines.push_back(line.substr(line.find(',')));
    }
    // start reaches the end of the text only when the last line ends in CRLF, so a line cut short
    // or left without CRLF fails this check.
    EXPECT_EQ(start, text.size()) << "the record ends in a whole line";
    return lines;
}

// Same cut as RecordLines, and also drops the trailing CRLF (the -2). For example "T,p,A B
// C,...,interrompido\r\n" becomes ",p,A B C,...,interrompido", which can then be compared with the
// record's lines.
std::string Expected(const ServiceRecord& record) {
    const std::string line = ServiceRecordLine(record);
    return line.substr(line.find(','), line.size() - line.find(',') - 2);
}

// Field order follows the record line: time, port, unit id, hardware, firmware before and after,
// configuration, xor8, sum32, result, reason. The time is left empty because Expected cuts it off
// anyway; the port is often "" and filled in once its path is known.
ServiceRecord Row(const std::string& port, const char* before, const char* after, const char* configuration,
                  const char* xor8, const char* sum32, const char* result, const char* reason) {
    return {"", port, kUnitId, "4", before, after, configuration, xor8, sum32, result, reason};
}

// Signal 0 only probes for the process. Pids of 0 or below would address process groups, so they
// count as not alive; this also covers a missing .pid file, which ChildPid reads as 0.
bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Each test gets its own temporary folder holding the scripted child and one script file per port.
// It then drives the real station binary through QProcess and inspects the files the child and the
// station leave there.
class StationRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        child_ = dir_.File("fake-child");
        testing::WriteScriptedChild(child_);
        record_ = dir_.File("record.csv");
    }

    // The returned path serves as both the port name given to --ports and the script the child
    // runs for that port. Writing it again under the same name is how the tests plug in a new
    // unit.
    std::string Port(const std::string& name, const std::string& script) {
        const std::string path = dir_.File(name);
        std::ofstream(path) << script;
        return path;
    }
    // Counts the newline-terminated lines of the port's .args file. The tests read this as the
    // number of times a child was started on that port: two starts give 2, none gives 0.
    int Runs(const std::string& port) {
        const std::string args = ReadAll(port + ".args");
        return static_cast<int>(std::count(args.begin(), args.end(), '\n'));
    }
    pid_t ChildPid(const std::string& port) { return static_cast<pid_t>(std::atoi(ReadAll(port + ".pid").c_str())); }

    // The short poll, silence, grace and retry timings in milliseconds keep stalls, stops and
    // retries inside the tests' waits. extraEnv_ is applied last, so an entry in it replaces a
    // default such as XDG_DATA_HOME.
    void Launch(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEL_STATION_CHILD", QString::fromStdString(child_));
        env.insert("ORVEL_STATION_POLL_MS", "100");
        env.insert("ORVEL_STATION_SILENCE_MS", "1500");
        env.insert("ORVEL_STATION_GRACE_MS", "1000");
        env.insert("ORVEL_STATION_RETRY_MS", "200");
        // The unit history the station checks at start, away from the user's.
        env.insert("XDG_DATA_HOME", QString::fromStdString(dir_.File("data")));
        for (const auto& [name, value] : extraEnv_) env.insert(name, value);
        station_.setProcessEnvironment(env);
        station_.start(QString::fromStdString(kStation), args);
        ASSERT_TRUE(station_.waitForStarted(5000));
    }
    // Runs to the end; the exit status.
    int Run(const QStringList& args) {
        Launch(args);
        EXPECT_TRUE(station_.waitForFinished(30000)) << "the station ends by itself";
        out_ = station_.readAllStandardOutput().toStdString();
        err_ = station_.readAllStandardError().toStdString();
        return station_.exitStatus() == QProcess::NormalExit ? station_.exitCode() : -1;
    }
    // Exit codes 143 for SIGTERM and 130 for SIGINT are what the tests expect from the station, as
    // from a shell that a signal ended. Only stdout is captured here; err_ keeps its earlier
    // value.
    int StopAndWait(int signal = SIGTERM) {
        ::kill(static_cast<pid_t>(station_.processId()), signal);
        EXPECT_TRUE(station_.waitForFinished(10000));
        out_ = station_.readAllStandardOutput().toStdString();
        return station_.exitStatus() == QProcess::NormalExit ? station_.exitCode() : -1;
    }
    // Checks the condition every 20 ms and gives false once the bound (10 s by default) has
    // passed. The condition is not checked once more after the deadline.
    template <typename Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds bound = 10s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // A station still running, for example after a failed ASSERT, is killed so that it cannot
    // outlive the test or touch the next test's folder.
    void TearDown() override {
        if (station_.state() != QProcess::NotRunning) {
            station_.kill();
            station_.waitForFinished(5000);
        }
    }

    // Declared first so the folder exists before SetUp writes the child and the record path into
    // it.
    sim::TempDir dir_{"orvel-station-test"};
    std::string child_;
    std::string record_;
    QProcess station_;
    std::string out_, err_;
    // Extra variables for the next Launch. They persist across launches until cleared, which is
    // why the bad-usage loop clears them for every case.
    std::vector<std::pair<QString, QString>> extraEnv_;
};

// Each outcome runs once with --once and its own record. Exit status is 0 only for OK. Where the
// result leaves a field empty (firmware after, on unplugging), the record takes it from the last
// unit event. A crash after the repair or profile step began records that configuration, since the
// unit may have been written.
TEST_F(StationRun, eachOutcomeOfAUnitGivesItsRecordLineAndTheExitStatus) {
    struct Case {
        const char* name;
        std::string script;
        int exitStatus;
        ServiceRecord row;
    };
    const std::vector<Case> cases = {
        {"ok", kStart + Unit("2.42") + kFirmwareStep + Unit("2.43") +
                   Result("OK", "", "2.42", "2.43", "repaired", "0x0E", "0x0001ABCD") + "exit 0\n",
         0, Row("", "2.42", "2.43", "repaired", "0x0E", "0x0001ABCD", "OK", "")},
        {"firmware-failed", kStart + Unit("2.42") + kFirmwareStep +
                                Result("ERRO", "ERRO #0x02", "2.42", "2.42", "none", "", "") + "exit 1\n",
         1, Row("", "2.42", "2.42", "none", "", "", "ERRO", "ERRO #0x02")},
        {"readback-mismatch",
         kStart + Unit("2.43") +
             Result("ERRO", "conferência falhou: byte 17 difere", "2.43", "2.43", "repaired", "0x11", "0x00012345") +
             "exit 1\n",
         1, Row("", "2.43", "2.43", "repaired", "0x11", "0x00012345", "ERRO", "conferência falhou: byte 17 difere")},
        {"unplugged", kStart + Unit("2.42") + kFirmwareStep +
                          Result("ERRO", "porta perdida", "2.42", "", "none", "", "") + "exit 1\n",
         1, Row("", "2.42", "2.42", "none", "", "", "ERRO", "porta perdida")},
        // Comma and quote in a reason: the record quotes them.
        {"box-text", kStart + Unit("2.43") +
                         Result("ERRO", "Erro, \\\"inesperado\\\"", "2.43", "2.43", "none", "", "") + "exit 1\n",
         1, Row("", "2.43", "2.43", "none", "", "", "ERRO", "Erro, \"inesperado\"")},
        // A child that dies once it set out to write: the unit's configuration may have changed.
        {"crash-in-repair",
         kStart + Unit("2.43") + Echo(R"({"event":"step","step":"read"})") + Echo(R"({"event":"step","step":"repair"})") +
             Echo(R"({"event":"progress","step":"repair","done":1,"total":44,"percent":2})") + "kill -SEGV $$\n",
         1, Row("", "2.43", "2.43", "repaired", "", "", "ERRO", "o processo da unidade terminou de forma anormal (sinal 11)")},
        {"crash-in-profile",
         kStart + Unit("2.43") + Echo(R"({"event":"step","step":"profile"})") + "kill -SEGV $$\n",
         1, Row("", "2.43", "2.43", "profile", "", "", "ERRO", "o processo da unidade terminou de forma anormal (sinal 11)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string port = Port(c.name, c.script);
        const std::string record = dir_.File(std::string(c.name) + ".csv");
        // The exit status is compared and stderr is shown on mismatch, so a refusal message is
        // visible in the failure.
        EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(port), "--record", QString::fromStdString(record)}),
                  c.exitStatus)
            << err_;
        // The port path is known only now, so the expected row gets it here.
        ServiceRecord row = c.row;
        row.port = port;
        EXPECT_EQ(RecordLines(record), std::vector<std::string>{Expected(row)});
        // Even with --once, each port is started exactly one time.
        EXPECT_EQ(Runs(port), 1);
        // stdout is a pipe here, so the live terminal display with its ESC sequences must not be
        // used.
        EXPECT_EQ(out_.find('\x1b'), std::string::npos) << "no control codes when the output is not a terminal";
    }
}

TEST_F(StationRun, aCrashingAndAHangingChildEndAsErroForTheirOwnPortsOnly) {
    // The OK child waits 0.3 s between its events, the crashing one dies at once, and the hanging
    // one is replaced by sleep through exec, so the recorded pid stays the same process. Lines are
    // then expected in the order crash, OK, hang.
    const std::string ok = Port("ok", kStart + Unit("2.42") + kFirmwareStep + "sleep 0.3\n" + Unit("2.43") +
                                          Result("OK", "", "2.42", "2.43", "kept", "0x0E", "0x0001ABCD"));
    const std::string crash = Port("crash", kStart + Unit("2.42") + kFirmwareStep + "kill -SEGV $$\n");
    const std::string hang = Port("hang", kStart + Unit("2.42") + kFirmwareStep + "exec sleep 30\n");
    // Any failed unit makes the overall exit status 1.
    EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(ok + "," + crash + "," + hang), "--record",
                   QString::fromStdString(record_)}),
              1);
    const auto lines = RecordLines(record_);
    ASSERT_EQ(lines.size(), 3u) << out_;
    // Lines come as the units end: the OK one is not held up by the hung one.
    std::vector<std::string> expected = {
        Expected(Row(crash, "2.42", "2.42", "none", "", "", "ERRO",
                     "o processo da unidade terminou de forma anormal (sinal 11)")),
        Expected(Row(ok, "2.42", "2.43", "kept", "0x0E", "0x0001ABCD", "OK", "")),
        Expected(Row(hang, "2.42", "2.42", "none", "", "", "ERRO", "sem resposta do processo da unidade por 1 s")),
    };
    EXPECT_EQ(lines, expected);
    // The hung child's process must have been killed after the silence limit, not just left
    // behind.
    EXPECT_FALSE(Alive(ChildPid(hang))) << "the hung child is killed";
}

// Without --once the station keeps polling. A done unit whose port file stays is not served again;
// removing the file and writing it again gives a new node under the same name, which counts as a
// new plugging.
TEST_F(StationRun, aUnitUnpluggedAndPluggedAgainIsHandledAgainAndADoneOneIsNot) {
    const std::string script = kStart + Unit("2.43") + Result("OK", "", "2.43", "2.43", "kept", "0x0E", "0x0001ABCD");
    const std::string port = Port("replug", script);
    Launch({"--ports", QString::fromStdString(port), "--record", QString::fromStdString(record_)});
    ASSERT_TRUE(WaitFor([&] { return RecordLines(record_).size() == 1; }));
    // At a 100 ms poll, 600 ms gives several polls with the same node still present.
    std::this_thread::sleep_for(600ms);  // several polls with the unit still there
    EXPECT_EQ(Runs(port), 1) << "a done unit is left alone";
    std::filesystem::remove(port);
    // Leaves a few polls in which the port is absent before it comes back.
    std::this_thread::sleep_for(400ms);
    Port("replug", script);
    ASSERT_TRUE(WaitFor([&] { return RecordLines(record_).size() == 2; }));
    EXPECT_EQ(StopAndWait(), 143);
    EXPECT_EQ(Runs(port), 2);
}

// The port is replaced while its first child is still sleeping for 1 s. The second unit must wait
// for the port to be free and then be served once, not skipped because a child was already running
// on that name.
TEST_F(StationRun, aUnitPutOnThePortWhileAnotherIsServedIsServedWhenThePortIsFree) {
    // The first unit is still being served when the operator swaps it for another.
    const std::string port = Port("swap", kStart + Unit("2.42") + kFirmwareStep + "sleep 1\n" +
                                              Result("ERRO", "porta perdida", "2.42", "2.42", "none", "", "") +
                                              "exit 1\n");
    Launch({"--ports", QString::fromStdString(port), "--record", QString::fromStdString(record_)});
    ASSERT_TRUE(WaitFor([&] { return Runs(port) == 1; }));
    std::this_thread::sleep_for(200ms);
    // Another node on the same name, as the system makes for another plugging.
    const std::string next = dir_.File("swap.next");
    std::ofstream(next) << kStart + Unit("2.43") + Result("OK", "", "2.43", "2.43", "kept", "0x0E", "0x1");
    // Renaming over the path swaps the node under an unchanged name, much as a new plugging gets a
    // new device node.
    std::filesystem::rename(next, port);
    ASSERT_TRUE(WaitFor([&] { return RecordLines(record_).size() == 2; })) << "the unit swapped in is not skipped";
    // Extra time in which a third, unwanted run would show up in Runs.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(StopAndWait(), 143);
    EXPECT_EQ(Runs(port), 2) << "and each is served once";
    const auto lines = RecordLines(record_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Expected(Row(port, "2.42", "2.42", "none", "", "", "ERRO", "porta perdida")));
    EXPECT_EQ(lines[1], Expected(Row(port, "2.43", "2.43", "kept", "0x0E", "0x1", "OK", "")));
}

TEST_F(StationRun, anInterruptedRunExitsAsAShellSaysASignalEnded) {
    // A child that reacts to TERM by printing an ERRO result and exiting 1, then loops forever
    // after its identify step.
    const std::string polite =
        Port("polite", "trap '" + std::string(R"(echo '{"event":"result","result":"ERRO","reason":"interrompido"}'; exit 1)") +
                           "' TERM\n" + kStart + R"(echo '{"event":"step","step":"identify"}')" + "\n" +
                           "while :; do sleep 0.05; done\n");
    // Each signal must map to its own exit status: SIGINT gives 130 and SIGTERM gives 143.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        // Clearing the .args file and the record makes each pass count and check only its own
        // launch.
        std::filesystem::remove(polite + ".args");
        std::filesystem::remove(record_);
        Launch({"--once", "--ports", QString::fromStdString(polite), "--record", QString::fromStdString(record_)});
        ASSERT_TRUE(WaitFor([&] { return Runs(polite) == 1; }));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(StopAndWait(signal), status);
        // Stopped before any unit answered: nothing to record, and no "no unit" either.
        EXPECT_FALSE(std::filesystem::exists(record_));
    }
}

TEST_F(StationRun, aNamedPortWithoutAUnitIsSaidOnceInTheRecordAndTheStatusAndTriedAgainQuietly) {
    // The child starts and exits 3 without a unit event; the --once run must exit 3 as well, even
    // though the other port succeeded.
    const std::string none = Port("none", kStart + "exit 3\n");
    const std::string ok = Port("ok", kStart + Unit("2.43") + Result("OK", "", "2.43", "2.43", "kept", "0x0E", "0x1"));
    EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(none + "," + ok), "--record",
                   QString::fromStdString(record_)}),
              3);
    auto lines = RecordLines(record_);
    // The two ports end in any order, so the lines are sorted before comparing.
    std::sort(lines.begin(), lines.end());
    // A no-unit line carries only the port, configuration "none", the result "SEM UNIDADE" and the
    // reason; the unit and firmware fields stay empty.
    const std::string noUnit = "," + none + ",,,,,none,,,SEM UNIDADE,nenhuma unidade respondeu";
    EXPECT_EQ(lines, (std::vector<std::string>{noUnit, Expected(Row(ok, "2.43", "2.43", "kept", "0x0E", "0x1", "OK", ""))}));
    EXPECT_NE(out_.find(none + " nenhuma unidade respondeu"), std::string::npos) << out_;
    EXPECT_NE(out_.find("sem unidade: 1"), std::string::npos) << out_;
    EXPECT_EQ(Runs(none), 1) << "once: the ports present now, each once";

    std::filesystem::remove(record_);
    Launch({"--ports", QString::fromStdString(none), "--record", QString::fromStdString(record_)});
    // With a 200 ms retry the empty port is started again and again; four starts prove it was
    // retried.
    EXPECT_TRUE(WaitFor([&] { return Runs(none) >= 4; }));
    EXPECT_EQ(StopAndWait(), 143);
    EXPECT_EQ(RecordLines(record_), std::vector<std::string>{noUnit}) << "said once, however often it is tried";
    EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 3) << out_;  // the record named, its line and the summary
}

TEST_F(StationRun, stoppingInterruptsRunningUnitsKeepsTheRecordAndLeavesNoChild) {
    // Finishes on its own before the stop, so its OK line must come first.
    const std::string done = Port("done", kStart + Unit("2.43") + Result("OK", "", "2.43", "2.43", "kept", "0x0E", "0x1"));
    // A child that answers SIGTERM as the headless tool does.
    const std::string polite =
        Port("polite", "trap '" + std::string(R"(echo '{"event":"result","result":"ERRO","reason":"interrompido"}'; exit 1)") +
                           "' TERM\n" + kStart + Unit("2.42") + kFirmwareStep +
                           "while :; do sleep 0.05; done\n");
    // One that ignores it: killed after the grace, still "interrompido".
    const std::string deaf = Port("deaf", "trap '' TERM\n" + kStart + Unit("2.42") + kFirmwareStep +
                                              "while :; do sleep 0.05; echo '{\"event\":\"log\",\"text\":\"x\"}'; done\n");
    // Three ports at once: one finishes, one stops politely on TERM, one ignores TERM.
    Launch({"--ports", QString::fromStdString(done + "," + polite + "," + deaf), "--record",
            QString::fromStdString(record_)});
    // Stop only once the done unit is recorded and both other children are running.
    ASSERT_TRUE(WaitFor([&] { return RecordLines(record_).size() == 1 && Runs(polite) == 1 && Runs(deaf) == 1; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(StopAndWait(), 143);
    const auto lines = RecordLines(record_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Expected(Row(done, "2.43", "2.43", "kept", "0x0E", "0x1", "OK", "")));
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    // The two interrupted lines may be written in either order, so both sides are sorted.
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> expected = {Expected(Row(deaf, "2.42", "2.42", "none", "", "", "ERRO", "interrompido")),
                                         Expected(Row(polite, "2.42", "2.42", "none", "", "", "ERRO", "interrompido"))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
    // Both children are gone after the stop: the polite one exited, and the deaf one was killed
    // once the grace period had passed.
    EXPECT_FALSE(Alive(ChildPid(polite)));
    EXPECT_FALSE(Alive(ChildPid(deaf)));
}

TEST_F(StationRun, badUsageEndsWithStatusTwoAndOneLineBeforeAnyUnitIsTouched) {
    const std::string ok = Port("ok", kStart + Unit("2.43") + Result("OK", "", "2.43", "2.43", "kept", "0x0E", "0x1"));
    const std::string shortProfile = dir_.File("short.orvcfg");
    std::ofstream(shortProfile) << "0123456789";
    // A file of the right size but with a wrong sum: all 0xFF after the four leading bytes copied
    // in.
    std::vector<uint8_t> badSum(kConfigImageSize, 0xFF);
    const uint8_t magic[] = {0xCA, 0xFE, 0xF0, 0xDA};
    std::copy(std::begin(magic), std::end(magic), badSum.begin());
    const std::string badProfile = dir_.File("bad.orvcfg");
    std::ofstream(badProfile, std::ios::binary).write(reinterpret_cast<const char*>(badSum.data()), badSum.size());
    const std::string missingFolderRecord = dir_.File("no/such/folder/r.csv");
    // A named pipe given as a profile must be refused with a message.
    const std::string fifo = dir_.File("pipe.orvcfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A unit would take it (its sum is right), but the editor refuses a speed of 200.
    ConfigFields fast = kDefaultPresetFields;
    fast.VMX = 200;
    std::array<uint8_t, kConfigImageSize> fastImage{};
    BuildConfigImage(fast, fastImage);
    const std::string fastProfile = dir_.File("fast.orvcfg");
    std::ofstream(fastProfile, std::ios::binary)
        .write(reinterpret_cast<const char*>(fastImage.data()), static_cast<std::streamsize>(fastImage.size()));
    std::array<uint8_t, kConfigImageSize> goodImage{};
    BuildConfigImage(kDefaultPresetFields, goodImage);
    const std::string goodProfile = dir_.File("good.orvcfg");
    std::ofstream(goodProfile, std::ios::binary)
        .write(reinterpret_cast<const char*>(goodImage.data()), static_cast<std::streamsize>(goodImage.size()));
    // The unit history would have to be made inside a regular file.
    const std::string blocker = dir_.File("blocker");
    // A regular file used as XDG_DATA_HOME, so the history folder cannot be made under it.
    std::ofstream(blocker).put('x');
    const std::string badMap = dir_.File("bad.slots");
    std::ofstream(badMap) << "# bancada 1\nA1=" << ok << "\nA2 " << ok << "\n";
    const std::string twiceMap = dir_.File("twice.slots");
    std::ofstream(twiceMap) << "A1=" << ok << "\nA1=ttyACM9\n";
    const std::string fifoMap = dir_.File("pipe.slots");
    ASSERT_EQ(::mkfifo(fifoMap.c_str(), 0600), 0);
    struct Case {
        QStringList args;
        std::string says;
        bool brokenHistory = false;
    };
    const QString okPort = QString::fromStdString(ok);
    const std::vector<Case> cases = {
        {{"--bogus"}, "opção desconhecida: --bogus"},
        {{"--once", "--ports"}, "--ports precisa de um valor"},
        {{"--once=sim"}, "--once não leva valor"},
        {{"--once", "stray"}, "argumento inesperado: stray"},
        {{"--ports", okPort + ",", "--once"}, "nome de porta vazio"},
        {{"--ports", "ttyNO_SUCH_PORT_X", "--once"}, "porta desconhecida: ttyNO_SUCH_PORT_X"},
        {{"--ports", okPort + "," + QString::fromStdString(dir_.File("gone")), "--once"}, "porta desconhecida: "},
        {{"--ports", okPort, "--profile", QString::fromStdString(shortProfile), "--once"},
         "Arquivo de configuração inválido: o arquivo tem 10 bytes; uma configuração tem 2032."},
        {{"--ports", okPort, "--profile", QString::fromStdString(badProfile), "--once"},
         "Arquivo de configuração inválido: "},
        {{"--ports", okPort, "--profile", QString::fromStdString(dir_.File("absent.orvcfg")), "--once"},
         "não foi possível ler o perfil"},
        {{"--ports", okPort, "--record", QString::fromStdString(missingFolderRecord), "--once"},
         "não pode ser gravado"},
        {{"--ports", okPort, "--profile", QString::fromStdString(dir_.Path().string()), "--once"},
         "não foi possível ler o perfil " + dir_.Path().string() + ": é uma pasta"},
        {{"--ports", okPort, "--profile", QString::fromStdString(fifo), "--once"},
         "não foi possível ler o perfil " + fifo + ": "},
        {{"--ports", okPort, "--profile", QString::fromStdString(fastProfile), "--once"},
         "Arquivo de configuração inválido: Parâmetro inválido! [Velocidade]"},
        {{"--ports", okPort, "--profile", QString::fromStdString(goodProfile), "--rotaval", "--once"},
         "--rotaval não se usa com --profile"},
        {{"--ports", okPort, "--once"}, "a pasta do histórico das unidades " + blocker + "/orveltool", true},
        {{"--slots", QString::fromStdString(badMap), "--once"}, "--slots " + badMap + ": linha 3: falta RÓTULO=NOME"},
        {{"--slots", QString::fromStdString(twiceMap), "--once"}, "linha 2: rótulo A1 já dado na linha 1"},
        {{"--slots", QString::fromStdString(fifoMap), "--once"}, "--slots " + fifoMap + ": "},
        {{"--slots", QString::fromStdString(dir_.Path().string()), "--once"}, "é uma pasta"},
        {{"--slots", QString::fromStdString(dir_.File("absent.slots")), "--once"}, "o arquivo não existe"},
        {{"--slots", QString::fromStdString(badMap), "--ports", okPort}, "--slots não se usa com --ports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QStringList args = c.args;
        // Unless a case names its own record, the fixture's record is added so that its absence
        // can be checked.
        if (!args.contains("--record")) args << "--record" << QString::fromStdString(record_);
        extraEnv_.clear();
        // Only the broken-history case points the data folder at the blocking file.
        if (c.brokenHistory) extraEnv_.emplace_back("XDG_DATA_HOME", QString::fromStdString(blocker));
        EXPECT_EQ(Run(args), 2);
        EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
        EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
        EXPECT_FALSE(std::filesystem::exists(ok + ".args")) << "no child was started";
        EXPECT_FALSE(std::filesystem::exists(record_));
    }
    extraEnv_.clear();
    // --help exits 0 and prints usage on stdout, unlike the refusals.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.find("Uso: orvel-station [--ports all|NOME,...]"), std::string::npos);
}

// What the station's Ctrl+C and stop rely on: each child leads a process group of its own,
// and writes to a closed pipe end it as they would any program (the station ignores SIGPIPE).
TEST_F(StationRun, aChildLeadsAGroupOfItsOwnWithSigpipeAtItsDefault) {
    // The child shell writes, beside its port, field 19 (nice) and field 5 (process group) of its
    // own /proc stat line and the hex SigIgn mask from its status file.
    const std::string port =
        Port("own", "cut -d' ' -f19 /proc/$$/stat > \"$port.nice\"\n"
                    "cut -d' ' -f5 /proc/$$/stat > \"$port.group\"\n"
                    "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > \"$port.ignored\"\n" +
                        kStart + Unit("2.43") + Result("OK", "", "2.43", "2.43", "kept", "0x0E", "0x1"));
    EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(port), "--record", QString::fromStdString(record_)}), 0)
        << err_;
    // A process group id equal to the child's pid means the child leads its own group.
    EXPECT_EQ(std::atoi(ReadAll(port + ".group").c_str()), ChildPid(port));
    // SigIgn is a hex mask with bit n-1 for signal n, so SIGPIPE's bit must be clear.
    const unsigned long long ignored = std::stoull(ReadAll(port + ".ignored"), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << "SIGPIPE ignored in the child";
    // Below the station's priority, so that a busy bench leaves the station its answers.
    errno = 0;
    // getpriority can legitimately return -1, which is why errno is cleared before the call.
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    // The child runs childNiceness below the station, capped at 19: with the station at 0 and a
    // niceness of 5 the child is at 5, and with the station at 17 it is capped at 19.
    EXPECT_EQ(std::atoi(ReadAll(port + ".nice").c_str()), std::min(19, ours + SupervisorSettings{}.childNiceness));
    EXPECT_GT(SupervisorSettings{}.childNiceness, 0);
}

TEST_F(StationRun, aPlainLogHasOneTimestampedLinePerEvent) {
    // Besides the usual events, a backup event must appear as its own line, and an event of
    // unknown name must print nothing.
    const std::string ok = Port("ok", kStart + Unit("2.42") + kFirmwareStep + Unit("2.43") +
                                          Echo(R"({"event":"backup","path":"/d/a.orvcfg","stored":true})") +
                                          Echo(R"({"event":"some_later_event"})") +
                                          Result("OK", "", "2.42", "2.43", "repaired", "0x0E", "0x1"));
    EXPECT_EQ(Run({"--once", "--ports", QString::fromStdString(ok), "--record", QString::fromStdString(record_)}), 0);
    std::istringstream lines(out_);
    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line);) {
        // Each line starts with a 20-character UTC time, with 'T' at index 10 and 'Z' at 19,
        // followed by a space; the text begins at index 21.
        ASSERT_GE(line.size(), 21u) << line;
        EXPECT_EQ(line[10], 'T') << line;
        EXPECT_EQ(line[19], 'Z') << line;
        texts.push_back(line.substr(21));
    }
    const std::string p = ok + " ";
    const std::vector<std::string> expected = {
        "- registro: " + record_,
        p + "unidade " + kUnitId + ", hardware 4, firmware 2.42",
        p + "atualizando firmware",
        p + "atualizando firmware 50%",
        p + "unidade " + kUnitId + ", hardware 4, firmware 2.43",
        p + "cópia da configuração guardada em /d/a.orvcfg",
        p + "OK firmware 2.42 → 2.43, configuração reparada",
        "- prontos: 1   com erro: 0   em andamento: 0",
    };
    EXPECT_EQ(texts, expected);
}

// ------------------------------------------------------------------------------ pure parts

TEST(StationText, aResultFillsTheRecordAndGapsComeFromTheIdentifications) {
    // The first unit event sets the firmware before; every later one sets the firmware after.
    UnitFacts facts;
    AddIdentification(facts, *ParseChildEvent(R"({"event":"unit","unit_id":"A B C","hardware":41,"firmware":"2.42"})"));
    AddIdentification(facts, *ParseChildEvent(R"({"event":"unit","unit_id":"A B C","hardware":41,"firmware":"2.43"})"));
    EXPECT_EQ(facts.firmwareBefore, "2.42");
    EXPECT_EQ(facts.firmwareAfter, "2.43");

    const auto result = *ParseChildEvent(R"({"event":"result","result":"OK","configuration":"profile",)"
                                         R"("config_xor8":"0x0E","config_sum32":"0x0001ABCD"})");
    // The result event carries no unit or hardware, so those fields come from the identifications;
    // an empty reason still leaves its trailing comma before the CRLF.
    const ServiceRecord row = RecordFromResult("ttyACM0", "T", facts, result);
    EXPECT_EQ(ServiceRecordLine(row), "T,ttyACM0,A B C,41,2.42,2.43,profile,0x0E,0x0001ABCD,OK,\r\n");

    // Only the word OK counts as a success; a failure always says why.
    const auto odd = *ParseChildEvent(R"({"event":"result","result":"ok"})");
    // Lowercase "ok" is not a success: the record becomes ERRO with configuration "none" and a
    // reason filled in.
    const ServiceRecord failed = RecordFromResult("p", "T", facts, odd);
    EXPECT_EQ(failed.result, "ERRO");
    EXPECT_EQ(failed.configuration, "none");
    EXPECT_FALSE(failed.reason.empty());

    // Without a result, the record keeps the known facts, forces ERRO and configuration "none",
    // and leaves both sums empty.
    const ServiceRecord lost = RecordWithoutResult("p", "T", facts, "interrompido");
    EXPECT_EQ(ServiceRecordLine(lost), "T,p,A B C,41,2.42,2.43,none,,,ERRO,interrompido\r\n");
}

TEST(StationText, childLinesThatAreNotEventsAreIgnored) {
    // An empty line, text that is not JSON, a JSON array, an object without "event" or one whose
    // event is not a string: each gives no event.
    for (const char* line : {"", "not json", "[1,2]", R"({"text":"no event field"})", R"({"event":3})"})
        EXPECT_FALSE(ParseChildEvent(line)) << line;
    EXPECT_TRUE(ParseChildEvent(R"({"event":"log","text":"Conexão aberta...","red":false})"));
}

TEST(StationText, thePortLineShowsStepBarAndTimeAndFitsTheTerminal) {
    // At width 200 the 20-cell bar for 45% shows 9 '#'s, and 75 s prints as 01:15.
    SlotView slot;
    slot.port = "ttyORVEL0";
    slot.unitId = kUnitId;
    slot.step = "firmware";
    slot.percent = 45;
    slot.elapsed = std::chrono::seconds(75);
    EXPECT_EQ(LiveLine(slot, 200), "ttyORVEL0    4F52564C 53494D00 00000001 atualizando firmware   "
                                   "[#########-----------]  45%  01:15");
    // Accented text is cut on a character, never inside one.
    slot.step = "read";
    // A percent of -1 shows no bar or percentage. At 31 columns the line is the port, four spaces
    // and "lendo configuração" (13 + 18 = 31); at 30 the last character is cut, counting ç as one.
    slot.percent = -1;
    EXPECT_EQ(LiveLine(slot, 31), "ttyORVEL0    lendo configuração");
    EXPECT_EQ(LiveLine(slot, 30), "ttyORVEL0    lendo configuraçã");
    slot.step = "firmware";
    slot.percent = 45;
    slot.state = SlotState::Failed;
    slot.detail = "porta perdida";
    EXPECT_EQ(LiveLine(slot, 200), "ttyORVEL0    4F52564C 53494D00 00000001 ERRO 01:15  porta perdida");
    // A box's text of several lines, or one carrying escape sequences, stays on its own line.
    slot.detail = "A operação não foi concluida!\r\nNacks = 3\n  Code10 = 0\x1b[2J";
    EXPECT_EQ(LiveLine(slot, 200), "ttyORVEL0    4F52564C 53494D00 00000001 ERRO 01:15  "
                                   "A operação não foi concluida! / Nacks = 3 / Code10 = 0 [2J");
    EXPECT_EQ(PlainLine("T", "p", "a\nb"), "T p a / b");
    EXPECT_EQ(SummaryLine(2, 1, 1), "prontos: 2   com erro: 1   em andamento: 1");
    EXPECT_EQ(SummaryLine(2, 1, 1, 3), "prontos: 2   com erro: 1   em andamento: 1   sem unidade: 3");
    // ProgressBar clamps: 130% fills all four cells and prints 100%.
    EXPECT_EQ(ProgressBar(0, 4), "[----]   0%");
    EXPECT_EQ(ProgressBar(130, 4), "[####] 100%");
    // 3725 s is 1 h 2 min 5 s; with hours present, the hours take no leading zero.
    EXPECT_EQ(ElapsedText(std::chrono::seconds(3725)), "1:02:05");
}

// Code points of UTF-8 text.
size_t Columns(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TEST(StationText, onAnEightyColumnTerminalALineDropsItsLeastUsefulPartsFirst) {
    SlotView working;
    working.port = "ttyACM0";
    working.unitId = kUnitId;
    working.step = "firmware";
    working.percent = 45;
    working.elapsed = std::chrono::seconds(75);
    SlotView failed = working;
    failed.state = SlotState::Failed;
    failed.pull = true;
    failed.detail = "A operação não foi concluida!\r\nNacks = 3\r\nCode10 = 0\r\nCode15 = 0\r\nCode20 = 0";
    SlotView ok = failed;
    ok.state = SlotState::Ok;
    ok.detail = "firmware 2.42 → 2.43, configuração reparada";
    SlotView noUnit = working;
    noUnit.unitId.clear();
    noUnit.state = SlotState::NoUnit;
    noUnit.detail = kNoUnitText;
    SlotView longPort = working;
    longPort.port = "/tmp/orvel-station-e2e-Ab12Cd/bancada-3/ttyORVEL";
    struct Case {
        const char* name;
        SlotView slot;
        int columns;
        std::string line;
    };
    const Case cases[] = {
        // The bar goes first; the percentage and the time stay.
        {"working", working, 79, "ttyACM0      4F52564C 53494D00 00000001 atualizando firmware   45%   01:15"},
        {"working, a little wider", working, 86,
         "ttyACM0      4F52564C 53494D00 00000001 atualizando firmware   [####-----]  45%  01:15"},
        // Then the identifier, shortened before it goes.
        {"working, narrow", working, 60, "ttyACM0      00000001 atualizando firmware   45%   01:15"},
        {"working, narrower", working, 50, "ttyACM0      atualizando firmware   45%   01:15"},
        // A finished line keeps its outcome, says to take the unit off, and cuts its reason's end.
        {"failed", failed, 79,
         "ttyACM0      ERRO retire  01:15  A operação não foi concluida! / Nacks = 3 / C…"},
        {"done", ok, 79, "ttyACM0      OK   retire  01:15  firmware 2.42 → 2.43, configuração reparada"},
        {"failed, narrow", failed, 40, "ttyACM0      ERRO retire  A operação nã…"},
        {"no unit", noUnit, 79, "ttyACM0      -                          01:15  nenhuma unidade respondeu"},
        // A long path keeps its end, where paths differ.
        {"long port", longPort, 79, "…-e2e-Ab12Cd/bancada-3/ttyORVEL 00000001 atualizando firmware   45%   01:15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each line must fit the column count measured in code points, not bytes, so accented text
        // and the ellipsis count as one column each.
        const std::string line = LiveLine(c.slot, c.columns, 12);
        EXPECT_LE(Columns(line), static_cast<size_t>(c.columns));
        EXPECT_EQ(line, c.line);
    }
}

TEST(StationOptions, defaultsAndPortListsParse) {
    // With no arguments: every port, a SQLite record and no --once.
    const auto plain = std::get<StationOptions>(ParseStationOptions({"orvel-station"}));
    EXPECT_TRUE(plain.allPorts);
    // One database in the user's data folder (the tests' own: see test_main.cpp).
    EXPECT_EQ(plain.record, std::string(std::getenv("XDG_DATA_HOME")) + "/orveltool/orvel-station.sqlite");
    EXPECT_EQ(plain.recordSource.kind, record::StoreKind::Sqlite);
    EXPECT_FALSE(plain.once);
    // Spaces around the names are trimmed, and a repeated port is dropped while the first order is
    // kept.
    const auto listed = std::get<StationOptions>(
        ParseStationOptions({"orvel-station", "--ports", "ttyACM0, ttyACM1,ttyACM0", "--once", "--rotaval"}));
    EXPECT_FALSE(listed.allPorts);
    EXPECT_EQ(listed.ports, (std::vector<std::string>{"ttyACM0", "ttyACM1"}));
    EXPECT_TRUE(listed.once);
    EXPECT_TRUE(listed.rotaval);
    // A second --record is refused; a refusal comes back as the string alternative of the result.
    EXPECT_TRUE(std::holds_alternative<std::string>(
        ParseStationOptions({"orvel-station", "--record", "a.csv", "--record", "b.csv"})));
}

TEST(StationOptions, theWindowServesAtOnceOnlyWithTheOptionsOfARun) {
    struct Case {
        QStringList arguments;
        bool runGiven;
    };
    // --window alone is not a run; adding any option of a run (--once, --operator, --record,
    // --ports) sets runGiven.
    for (const Case& c : std::vector<Case>{{{"--window"}, false},
                                           {{"--window", "--once"}, true},
                                           {{"--window", "--operator", "maria"}, true},
                                           {{"--record", "a.csv", "--window"}, true},
                                           {{"--ports", "all", "--window"}, true}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto parsed = ParseStationOptions(QStringList{"orvel-station"} + c.arguments);
        ASSERT_TRUE(std::holds_alternative<StationOptions>(parsed)) << std::get<std::string>(parsed);
        EXPECT_TRUE(std::get<StationOptions>(parsed).window);
        EXPECT_EQ(std::get<StationOptions>(parsed).runGiven, c.runGiven);
    }
    // --report together with --window is refused with a message.
    const auto report = ParseStationOptions({"orvel-station", "--report", "--window"});
    ASSERT_TRUE(std::holds_alternative<std::string>(report));
    EXPECT_EQ(std::get<std::string>(report), "--window não vale com --report");
}

TEST(SlotMap, mapsParseOrSayWhatIsWrongAndOnWhichLine) {
    struct Case {
        std::string text;
        std::vector<SlotBinding> bindings;  // empty: refused
        std::string says;
    };
    // Each case gives either its bindings in order or, with empty bindings, a message that must
    // contain the "says" text.
    const std::vector<Case> cases = {
        {"A1=pci-0000:00:14.0-usb-0:1.2:1.0\nA2=ttyACM1\nB1=/dev/ttyUSB0\n",
         {{"A1", "pci-0000:00:14.0-usb-0:1.2:1.0"}, {"A2", "ttyACM1"}, {"B1", "/dev/ttyUSB0"}},
         ""},
        {"# hub de cima\r\n\n  A1 = ttyACM0  \r\n\t# fim\nA2=x=y", {{"A1", "ttyACM0"}, {"A2", "x=y"}}, ""},
        {"Vaga-Ç1=ttyACM0", {{"Vaga-Ç1", "ttyACM0"}}, ""},
        {"", {}, "nenhuma vaga"},
        {"# só comentários\n\n", {}, "nenhuma vaga"},
        {"A1=ttyACM0\nA2 ttyACM1\n", {}, "linha 2: falta RÓTULO=NOME"},
        {"=ttyACM0", {}, "linha 1: rótulo vazio"},
        {"A1=  \n", {}, "linha 1: nome de porta vazio para A1"},
        {"A 1=ttyACM0", {}, "linha 1: rótulo com espaço"},
        {"A\x01=ttyACM0", {}, "linha 1: rótulo com espaço ou caractere de controle"},
        {"A1=tty\x1b[2JACM0", {}, "linha 1: nome de porta com caractere de controle"},
        {"ABCDEFGHIJKLMNOPQ=ttyACM0", {}, "linha 1: rótulo com mais de 16 caracteres"},
        {"A1=ttyACM0\n\nA1=ttyACM1", {}, "linha 3: rótulo A1 já dado na linha 1"},
        {"A1=ttyACM0\nA2=ttyACM0", {}, "linha 2: porta ttyACM0 já dada na linha 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseSlotMap(c.text);
        if (c.bindings.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_NE(std::get<std::string>(parsed).find(c.says), std::string::npos) << std::get<std::string>(parsed);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::vector<SlotBinding>>(parsed)) << std::get<std::string>(parsed);
        const auto& got = std::get<std::vector<SlotBinding>>(parsed);
        ASSERT_EQ(got.size(), c.bindings.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, c.bindings[i].label);
            EXPECT_EQ(got[i].name, c.bindings[i].name);
        }
    }
}

TEST(SlotMap, aStableNameWithoutALabelIsShownByItsUsbPath) {
    // A USB stable name is shown by its port path after "usb-0:" or "usbv2-0:", with an interface
    // of ":1.0" dropped; any other interface stays so the two remain apart. A name without a USB
    // part is kept whole.
    EXPECT_EQ(LabelOfStableName("pci-0000:00:14.0-usb-0:1.2:1.0"), "1.2");
    EXPECT_EQ(LabelOfStableName("pci-0000:00:14.0-usb-0:1.4.3:1.0"), "1.4.3");
    EXPECT_EQ(LabelOfStableName("pci-0000:00:14.0-usb-0:1.2:1.2"), "1.2:1.2") << "a second interface stays apart";
    EXPECT_EQ(LabelOfStableName("pci-0000:00:14.0-usbv2-0:3:1.0"), "3");
    EXPECT_EQ(LabelOfStableName("platform-serial8250"), "platform-serial8250");
    // Two controllers with a socket of the same number: each keeps its whole name.
    EXPECT_EQ(LabelsOfStableNames({"pci-0000:00:14.0-usb-0:1:1.0", "pci-0000:00:1d.0-usb-0:1:1.0",
                                   "pci-0000:00:14.0-usb-0:2:1.0"}),
              (std::vector<std::string>{"pci-0000:00:14.0-usb-0:1:1.0", "pci-0000:00:1d.0-usb-0:1:1.0", "2"}));
    // Label and port name are joined by a space, and an empty part is left out along with the
    // space.
    EXPECT_EQ(SlotPortText("A1", "ttyACM3"), "A1 ttyACM3");
    EXPECT_EQ(SlotPortText("", "ttyACM3"), "ttyACM3");
    EXPECT_EQ(SlotPortText("A1", ""), "A1");
}

TEST(StationText, aSlotLineShowsItsLabelAndAnEmptySlotSaysSo) {
    // A slot with a label shows the label in place of its stable port name.
    SlotView slot;
    slot.port = "pci-0000:00:14.0-usb-0:1.2:1.0";
    slot.label = "A1";
    slot.state = SlotState::Ok;
    slot.detail = "firmware v2.43";
    EXPECT_EQ(LiveLine(slot, 79, 4).rfind("A1   ", 0), 0u) << LiveLine(slot, 79, 4);
    // An empty slot prints "vazio" and does not count as finished.
    slot.state = SlotState::Empty;
    EXPECT_EQ(LiveLine(slot, 79, 4), "A1   vazio");
    EXPECT_FALSE(slot.Finished());
}

}  // namespace
}  // namespace orvel::station
