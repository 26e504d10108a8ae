// `OrvelTool --headless` as the production station runs it: a child process facing an
// orvel-sim unit, read through its JSON event stream, its exit status and the simulator's
// summary. Real timers and a real pseudo-terminal; every wait is bounded.
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_image.h"
#include "history/unit_history.h"
#include "sim_harness.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

// ORVEL_BINARY_DIR comes from the build, so the child is the tool built alongside the tests.
const std::string kTool = ORVEL_BINARY_DIR "/OrvelTool";

// Bounds, generous for a loaded machine; none of them is a performance figure.
constexpr auto kFirmwareRoadBound = 240s;
constexpr auto kShortRoadBound = 60s;
constexpr auto kStopBound = 10s;

const char* const kUnitId = "4F52564C 53494D00 00000001";  // the simulator's default identifier

// A missing key or a non-string value comes back as an empty string, so a comparison with "" also
// passes for an absent field.
std::string Str(const QJsonObject& o, const char* key) { return o.value(key).toString().toStdString(); }

// Points the unit history of the test and of its children at a folder of its own.
class ChildDataHome {
public:
    // Keeps the old value before overwriting it. A child takes the environment as it is when
    // started, so this object must exist before the child does.
    explicit ChildDataHome(const std::string& path) : old_(Get(std::getenv("XDG_DATA_HOME"))) {
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    // Puts back the earlier value, or removes the variable if it was unset, so later tests see the
    // environment they started with.
    ~ChildDataHome() {
        if (old_) setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    // A copy would restore the variable a second time.
    ChildDataHome(const ChildDataHome&) = delete;
    ChildDataHome& operator=(const ChildDataHome&) = delete;

private:
    static std::optional<std::string> Get(const char* value) {
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::optional<std::string> old_;
};

// One `OrvelTool --headless` child; its output goes to files in the given folder.
class HeadlessChild {
public:
    // Members are initialised in declaration order, so out_ and err_ hold their paths before
    // child_ is started with them.
    HeadlessChild(const TempDir& dir, std::vector<std::string> args)
        : out_(dir.File("child.out")),
          err_(dir.File("child.err")),
          child_(sim::ChildProcess::WithOutputFiles(kTool, WithHeadless(std::move(args)), out_, err_)) {}

    // Gives the exit status, or nothing if the child is still running when bound elapses; a zero
    // bound only polls.
    std::optional<int> WaitExit(SteadyClock::duration bound) { return child_.WaitExit(bound); }
    bool Signal(int signal) { return child_.Signal(signal); }
    std::string Stdout() const { return ReadText(out_); }
    std::string Stderr() const { return ReadText(err_); }

    // Every complete line of the standard output as a JSON object (an empty object for a
    // line that is not one).
    std::vector<QJsonObject> Events() const {
        std::vector<QJsonObject> events;
        std::istringstream in(Stdout());
        std::string line;
        while (std::getline(in, line)) {
            // getline sets eof only when the last piece lacks a trailing newline, which is a line
            // the child is still writing, so that piece is left for a later call.
            if (in.eof()) break;  // not finished yet
            // A line that is not a JSON object parses to an empty object, which tests detect with
            // isEmpty.
            events.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        }
        return events;
    }
    // Waits until an event satisfies `pred`.
    bool WaitForEvent(const std::function<bool(const QJsonObject&)>& pred, SteadyClock::duration bound) {
        const auto end = SteadyClock::now() + bound;
        for (;;) {
            for (const QJsonObject& e : Events())
                if (pred(e)) return true;
            // Gives up once the child has exited, since no further event can appear after that.
            if (SteadyClock::now() >= end || WaitExit(0s).has_value()) return false;
            // Each pass re-reads and re-parses the whole output file.
            std::this_thread::sleep_for(20ms);
        }
    }
    std::string Diagnostics() const { return "child stdout:\n" + Stdout() + "child stderr:\n" + Stderr(); }

private:
    // --headless always comes first, ahead of the test's own arguments.
    static std::vector<std::string> WithHeadless(std::vector<std::string> args) {
        args.insert(args.begin(), "--headless");
        return args;
    }
    std::string out_, err_;
    sim::ChildProcess child_;
};

// A simulator on a link of its own, with the tool child facing it.
struct Rig {
    TempDir dir;
    // Declared after dir, so dir already exists when the link path is built from it.
    std::string link = dir.File("ttyORVEL");
    // Empty until StartSim, which lets each test pick the simulator's arguments.
    std::optional<SimProcess> sim;

    bool StartSim(std::vector<std::string> args) {
        // The simulator gets --link first; the tool is later given the same path as --port.
        args.insert(args.begin(), {"--link", link});
        sim.emplace(dir, args);
        // The simulator printing "stop with" is taken as the sign that it is ready; the wait is
        // capped at ten seconds.
        return sim->Started() && sim->WaitForOutput("stop with", 10s);
    }
    std::string WriteFile(const std::string& name, std::span<const uint8_t> bytes) {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Ends the simulator; its summary.
    std::string StopSim() {
        if (!sim) return {};
        // The summary is read after the simulator has been ended, so it is complete.
        sim->Terminate();
        return sim->Stdout();
    }
};

const QJsonObject* Result(const std::vector<QJsonObject>& events) {
    // Only a last event of type result counts: a child that ended without one, or wrote more after
    // it, yields nullptr.
    return !events.empty() && Str(events.back(), "event") == "result" ? &events.back() : nullptr;
}

std::vector<std::string> Steps(const std::vector<QJsonObject>& events) {
    std::vector<std::string> steps;
    for (const QJsonObject& e : events)
        if (Str(e, "event") == "step") steps.push_back(Str(e, "step"));
    return steps;
}

// Computes the image's check values and formats one of them as the tool reports it: XOR8 when xor8
// is true, SUM32 otherwise.
std::string Hex(std::span<const uint8_t> image, bool xor8) {
    const ImageCheckValues v = ComputeCheckValues(image);
    return xor8 ? HexXor8(v.XOR8) : HexSum32(v.SUM32);
}

// Where the first event satisfying `pred` is; events.size() when none.
size_t IndexOf(const std::vector<QJsonObject>& events, const std::function<bool(const QJsonObject&)>& pred) {
    for (size_t i = 0; i < events.size(); ++i)
        if (pred(events[i])) return i;
    return events.size();
}

TEST(HeadlessRoad, AUnitAt242IsUpdatedRepairedAndVerifiedWithEveryEventOnItsOwnLine) {
    Rig rig;
    // A unit on firmware 2.42 with a blank configuration, so it needs both the update and the
    // repair.
    ASSERT_TRUE(rig.StartSim({"--fw", "2.42", "--config", "blank"}));
    HeadlessChild child(rig.dir, {"--port", rig.link});
    const auto exit = child.WaitExit(kFirmwareRoadBound);
    ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
    EXPECT_EQ(*exit, 0) << child.Diagnostics();

    const std::vector<QJsonObject> events = child.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(Str(events.front(), "event"), "start");
    EXPECT_EQ(Str(events.front(), "port"), rig.link);
    EXPECT_EQ(Str(events.front(), "tool"), "2.43.A");
    // Events() turns any line that is not JSON into an empty object, so this catches lines that
    // were mixed or split in the stream.
    for (const QJsonObject& e : events) EXPECT_FALSE(e.isEmpty()) << "a line that is not a JSON object";

    // identify runs again after the firmware step, so the unit's new version is read before the
    // configuration.
    EXPECT_EQ(Steps(events), (std::vector<std::string>{"identify", "firmware", "identify", "read", "repair", "verify"}));

    std::vector<std::string> firmwares;
    for (const QJsonObject& e : events) {
        if (Str(e, "event") != "unit") continue;
        EXPECT_EQ(Str(e, "unit_id"), kUnitId);
        EXPECT_EQ(e.value("hardware").toInt(), 4);
        firmwares.push_back(Str(e, "firmware"));
    }
    // One unit event per identify step: the old version, then the new one.
    EXPECT_EQ(firmwares, (std::vector<std::string>{"v2.42", "v2.43"}));

    // Progress: per step, rising whole percents up to 100, never past the step's total.
    int firmwareEvents = 0, last = -1;
    std::string step;
    for (const QJsonObject& e : events) {
        // A new step restarts the sequence of rising percents.
        if (Str(e, "event") == "step") step = Str(e, "step"), last = -1;
        if (Str(e, "event") != "progress") continue;
        EXPECT_EQ(Str(e, "step"), step);
        const int percent = e.value("percent").toInt();
        // Strictly rising whole percents from 0 to 100 allow at most 101 firmware progress events.
        // More than 50 shows progress is reported throughout the upload, not only at its end.
        EXPECT_GT(percent, last);
        EXPECT_LE(percent, 100);
        EXPECT_LE(e.value("done").toInt(), e.value("total").toInt());
        last = percent;
        if (step == "firmware") {
            ++firmwareEvents;
            EXPECT_EQ(e.value("total").toInt(), 1873);
        }
    }
    EXPECT_GT(firmwareEvents, 50);
    EXPECT_LE(firmwareEvents, 101);

    // The window's own lines, in order, as log events.
    std::vector<std::string> log;
    for (const QJsonObject& e : events)
        if (Str(e, "event") == "log") log.push_back(Str(e, "text"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Conexão aberta...");
    // One log event may carry several window lines joined by CR LF.
    EXPECT_EQ(log[1], "Orvel v4.1.2.42\r\nId: 4F52564C 53494D00 00000001");
    EXPECT_NE(std::find(log.begin(), log.end(), "Configuração inválida!"), log.end());

    const QJsonObject* result = Result(events);
    ASSERT_NE(result, nullptr) << child.Diagnostics();
    // The repair writes the default preset image, so the result's check values must be that
    // image's.
    const Image written = ImageOf(kDefaultPresetFields);
    EXPECT_EQ(Str(*result, "result"), "OK");
    EXPECT_EQ(Str(*result, "reason"), "");
    EXPECT_EQ(Str(*result, "unit_id"), kUnitId);
    EXPECT_EQ(Str(*result, "hardware"), "4");
    EXPECT_EQ(Str(*result, "firmware_before"), "v2.42");
    EXPECT_EQ(Str(*result, "firmware_after"), "v2.43");
    EXPECT_EQ(Str(*result, "configuration"), "repaired");
    EXPECT_EQ(Str(*result, "config_xor8"), Hex(written, true));
    EXPECT_EQ(Str(*result, "config_sum32"), Hex(written, false));

    const std::string summary = rig.StopSim();
    EXPECT_NE(summary.find(StoredConfigText(written)), std::string::npos) << summary;
}

struct Outcome {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> toolArgs;
    int exit;
    const char* result;
    const char* reasonStart;
    const char* configuration;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

class HeadlessOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(HeadlessOutcome, EndsWithItsResultReasonAndExitStatus) {
    const Outcome& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.StartSim(c.simArgs));
    std::vector<std::string> args = {"--port", rig.link};
    args.insert(args.end(), c.toolArgs.begin(), c.toolArgs.end());
    HeadlessChild child(rig.dir, args);
    const auto exit = child.WaitExit(kShortRoadBound);
    ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
    EXPECT_EQ(*exit, c.exit) << child.Diagnostics();
    const std::vector<QJsonObject> events = child.Events();
    const QJsonObject* result = Result(events);
    ASSERT_NE(result, nullptr) << child.Diagnostics();
    EXPECT_EQ(Str(*result, "result"), c.result);
    // rfind at position 0 tests for a prefix; an empty reasonStart always matches.
    EXPECT_EQ(Str(*result, "reason").rfind(c.reasonStart, 0), 0u) << Str(*result, "reason");
    EXPECT_EQ(Str(*result, "configuration"), c.configuration);
}

// The exit statuses here are 0 for OK, 1 for ERRO and 3 for NONE.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HeadlessOutcome,
    ::testing::Values(
        Outcome{"UpToDateAndValid_KeptNothingWritten", {}, {}, 0, "OK", "", "kept"},
        Outcome{"DefaultImageInRotavalMode_Repaired", {}, {"--rotaval"}, 0, "OK", "", "repaired"},
        Outcome{"AcksAllLost_FirmwareGivenUp", {"--fw", "2.42", "--drop", "1"}, {}, 1, "ERRO",
                "A operação não foi concluida!", "none"},
        Outcome{"StoresOneByteChanged_ReadBackMismatch", {"--config", "blank", "--corrupt-stored", "40"}, {}, 1, "ERRO",
                "conferência falhou: 1 byte(s)", "repaired"},
        Outcome{"OperationMode_Erro", {"--operation-mode"}, {}, 1, "ERRO", "O Orvel foi detectado em modo de operação!",
                "none"},
        Outcome{"Silent_NoUnit", {"--silent"}, {}, 3, "NONE", "sem resposta", "none"},
        Outcome{"UnknownHardware_Erro", {"--hw", "9"}, {}, 1, "ERRO", "hardware desconhecido: 9", "none"}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

// Waits for the firmware upload to be well under way.
bool WaitForFirmwareProgress(HeadlessChild& child, int percent) {
    return child.WaitForEvent(
        [&](const QJsonObject& e) {
            return Str(e, "event") == "progress" && Str(e, "step") == "firmware" && e.value("percent").toInt() >= percent;
        },
        kShortRoadBound);
}

TEST(HeadlessRoad, AUnitUnpluggedMidUploadEndsAsLostPort) {
    Rig rig;
    // USB-like reply latency: the upload lasts seconds, so the cut lands in its middle.
    ASSERT_TRUE(rig.StartSim({"--fw", "2.42", "--latency", "2"}));
    HeadlessChild child(rig.dir, {"--port", rig.link});
    // Waiting for 5 percent makes sure the transfer has begun before the unit vanishes.
    ASSERT_TRUE(WaitForFirmwareProgress(child, 5)) << child.Diagnostics();
    // Killing the simulator takes away the link the child has open.
    rig.sim->Kill();
    const auto exit = child.WaitExit(kShortRoadBound);
    ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
    EXPECT_EQ(*exit, 1);
    const std::vector<QJsonObject> events = child.Events();
    const QJsonObject* result = Result(events);
    ASSERT_NE(result, nullptr) << child.Diagnostics();
    EXPECT_EQ(Str(*result, "result"), "ERRO");
    EXPECT_EQ(Str(*result, "reason"), "porta perdida");
    EXPECT_EQ(Str(*result, "firmware_before"), "v2.42");
}

TEST(HeadlessRoad, SigtermOrSigintMidUploadEndsAtOnceAsInterruptedAndTheUnitKeepsItsFirmware) {
    // Each signal gets its own simulator, child and data folder, so their service records do not
    // mix.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Rig rig;
        // Created before the child, so the child writes its service record under this test's
        // folder.
        const ChildDataHome home(rig.dir.File("data"));
        // USB-like reply latency: the upload lasts seconds, so the cut lands in its middle.
        ASSERT_TRUE(rig.StartSim({"--fw", "2.42", "--latency", "2"}));
        HeadlessChild child(rig.dir, {"--port", rig.link});
        ASSERT_TRUE(WaitForFirmwareProgress(child, 5)) << child.Diagnostics();
        ASSERT_TRUE(child.Signal(signal));
        const auto exit = child.WaitExit(kStopBound);
        ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
        // The wait is capped at kStopBound rather than the road bound, which checks that the child
        // ends at once.
        EXPECT_EQ(*exit, 1);
        const std::vector<QJsonObject> events = child.Events();
        const QJsonObject* result = Result(events);
        ASSERT_NE(result, nullptr) << child.Diagnostics();
        EXPECT_EQ(Str(*result, "result"), "ERRO");
        EXPECT_EQ(Str(*result, "reason"), "interrompido");
        // The job that began has its line in the service record, however it ended.
        const std::string record = ReadText(ServiceRecordPath());
        // The line holds the port, the unit id, hardware 4, v2.42 as firmware both before and
        // after, configuration none, empty check values, then the result and reason. The time
        // field before the port is not matched.
        EXPECT_NE(record.find("," + rig.link + "," + kUnitId + ",4,v2.42,v2.42,none,,,ERRO,interrompido\r\n"),
                  std::string::npos)
            << record;
        const std::string summary = rig.StopSim();
        // The simulator still holds 2.42 and reports that a transfer began, but it never reports
        // matching check values.
        EXPECT_NE(summary.find("unit: hardware 4, firmware 2.42,"), std::string::npos) << summary;
        EXPECT_NE(summary.find("firmware, transfer id"), std::string::npos) << summary;
        EXPECT_EQ(summary.find("check values match"), std::string::npos) << summary;
    }
}

// A unit that acknowledges a write but keeps a byte of it wrong: the write is ERRO in the
// service record as in the child's result, both naming the image the unit really holds, and
// that image is the unit's newest backup.
TEST(HeadlessRoad, AWriteWhoseReadBackDiffersIsErroInTheServiceRecordAsInTheResult) {
    Rig rig;
    const ChildDataHome home(rig.dir.File("data"));
    // --corrupt-stored 5 makes the unit keep byte 5 wrong; flipping that byte of the expected
    // image below mirrors it.
    ASSERT_TRUE(rig.StartSim({"--config", "blank", "--corrupt-stored", "5"}));
    HeadlessChild child(rig.dir, {"--port", rig.link});
    const auto exit = child.WaitExit(kShortRoadBound);
    ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
    EXPECT_EQ(*exit, 1) << child.Diagnostics();
    const std::vector<QJsonObject> events = child.Events();
    const QJsonObject* result = Result(events);
    ASSERT_NE(result, nullptr) << child.Diagnostics();
    Image held = ImageOf(kDefaultPresetFields);
    held[5] ^= 0xFF;
    const std::string reason =
        "conferência falhou: 1 byte(s) diferente(s) do que foi escrito, o primeiro no deslocamento 5";
    EXPECT_EQ(Str(*result, "result"), "ERRO");
    EXPECT_EQ(Str(*result, "reason"), reason);
    EXPECT_EQ(Str(*result, "configuration"), "repaired");
    EXPECT_EQ(Str(*result, "config_xor8"), Hex(held, true));
    EXPECT_EQ(Str(*result, "config_sum32"), Hex(held, false));

    // One line, the same words, id and versions as the result; never OK.
    ServiceRecord expected;
    expected.port = rig.link;
    // Copies each field of the result into the matching member of a ServiceRecord, so the expected
    // line is built from exactly what the child reported.
    for (const char* key : {"unit_id", "hardware", "firmware_before", "firmware_after", "configuration", "config_xor8",
                            "config_sum32", "result", "reason"}) {
        // Any key not matched earlier in the chain lands in reason.
        std::string& field = key == std::string("unit_id")           ? expected.unit_id
                             : key == std::string("hardware")        ? expected.hardware
                             : key == std::string("firmware_before") ? expected.firmware_before
                             : key == std::string("firmware_after")  ? expected.firmware_after
                             : key == std::string("configuration")   ? expected.configuration
                             : key == std::string("config_xor8")     ? expected.config_xor8
                             : key == std::string("config_sum32")    ? expected.config_sum32
                             : key == std::string("result")          ? expected.result
                                                                     : expected.reason;
        field = Str(*result, key);
    }
    EXPECT_EQ(expected.unit_id, kUnitId);
    // The simulator's default firmware is already v2.43, so no update took place.
    EXPECT_EQ(expected.firmware_before, "v2.43");
    const std::string record = ReadText(ServiceRecordPath());
    const std::string line = ServiceRecordLine(expected);  // its time is empty: compare what follows it
    ASSERT_EQ(record.rfind(ServiceRecordHeader(), 0), 0u) << record;
    const std::string body = record.substr(ServiceRecordHeader().size());
    EXPECT_EQ(body.substr(body.find(',')), line) << record;
    // No line in the record may say OK.
    EXPECT_EQ(record.find(",OK,"), std::string::npos) << record;

    // The blank image read first, then what the unit holds now, as its newest backup.
    const auto backups = ListBackups(HistoryRoot(), "4F52564C53494D0000000001");
    ASSERT_EQ(backups.size(), 2u);
    // front() is taken as the newer of the two backups.
    const auto newest = ReadBackup(backups.front().path);
    ASSERT_TRUE(newest.has_value());
    EXPECT_TRUE(std::equal(held.begin(), held.end(), newest->begin(), newest->end()));
    rig.StopSim();
}

TEST(HeadlessRoad, AProfileIsWrittenByteForByteAfterTheUnitsImageIsKept) {
    Rig rig;
    ASSERT_TRUE(rig.StartSim({"--config", "default"}));
    const Image profile = ImageOf(kRotavalPresetFields);
    const std::string file = rig.WriteFile("fleet.orvcfg", profile);
    HeadlessChild child(rig.dir, {"--port", rig.link, "--profile", file});
    const auto exit = child.WaitExit(kShortRoadBound);
    ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
    EXPECT_EQ(*exit, 0) << child.Diagnostics();

    const std::vector<QJsonObject> events = child.Events();
    EXPECT_EQ(Steps(events), (std::vector<std::string>{"identify", "read", "profile", "verify"}));
    // IndexOf returns events.size() when nothing matches, which the next assertion catches.
    const size_t backup = IndexOf(events, [](const QJsonObject& e) { return Str(e, "event") == "backup"; });
    const size_t write = IndexOf(events, [](const QJsonObject& e) { return Str(e, "step") == "profile"; });
    ASSERT_LT(backup, events.size()) << child.Diagnostics();
    // The unit's own image must be kept before the profile overwrites it.
    EXPECT_LT(backup, write);
    // The unit's own image, kept where the window's history keeps it.
    const std::string path = Str(events[backup], "path");
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(),
              UnitBackupFolder(HistoryRoot(), "4F52564C53494D0000000001"));
    const auto kept = ReadBackup(path);
    ASSERT_TRUE(kept.has_value()) << path;
    const Image unitImage = ImageOf(kDefaultPresetFields);
    EXPECT_TRUE(std::equal(kept->begin(), kept->end(), unitImage.begin()));

    const QJsonObject* result = Result(events);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Str(*result, "result"), "OK");
    EXPECT_EQ(Str(*result, "configuration"), "profile");
    EXPECT_EQ(Str(*result, "config_sum32"), Hex(profile, false));

    const std::string summary = rig.StopSim();
    EXPECT_NE(summary.find(StoredConfigText(profile)), std::string::npos) << summary;
    // The simulator's upload line for the configuration must show the profile's image as verified.
    EXPECT_NE(UploadLine(summary, "configuration").find(VerifiedUploadText(profile)), std::string::npos) << summary;
}

TEST(HeadlessRoad, AUnitAlreadyHoldingTheProfileIsLeftAlone) {
    Rig rig;
    ASSERT_TRUE(rig.StartSim({"--config", "rotaval"}));
    const Image profile = ImageOf(kRotavalPresetFields);
    const std::string file = rig.WriteFile("fleet.orvcfg", profile);
    HeadlessChild child(rig.dir, {"--port", rig.link, "--profile", file});
    const auto exit = child.WaitExit(kShortRoadBound);
    ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
    EXPECT_EQ(*exit, 0) << child.Diagnostics();
    const std::vector<QJsonObject> events = child.Events();
    const QJsonObject* result = Result(events);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Str(*result, "result"), "OK");
    EXPECT_EQ(Str(*result, "configuration"), "kept");
    EXPECT_EQ(Str(*result, "config_xor8"), Hex(profile, true));
    const std::string summary = rig.StopSim();
    // The simulator lists no uploads, so nothing was written to the unit.
    EXPECT_NE(summary.find("uploads:\n  none\n"), std::string::npos) << summary;
}

TEST(HeadlessRoad, ABadProfileIsRefusedBeforeThePortIsOpened) {
    Image bad = ImageOf(kRotavalPresetFields);
    // Changes one of the four leading header bytes.
    bad[3] = 0xDB;
    // Passes the acceptance test (the fill is not summed), but the editor would send FF there.
    Image unfilled = ImageOf(kRotavalPresetFields);
    unfilled[100] = 0x00;
    struct Case {
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(bad.begin(), bad.end()), "Arquivo de configuração inválido: o arquivo não começa com CA FE F0 DA."},
        {std::vector<uint8_t>(100, 0xFF), "Arquivo de configuração inválido: o arquivo tem 100 bytes; uma configuração tem 2032."},
        {std::vector<uint8_t>(unfilled.begin(), unfilled.end()),
         "Arquivo de configuração inválido: o editor não enviaria exatamente os bytes do arquivo."},
    };
    // Each case gets a fresh simulator, so "port opened 0 times" counts only this child.
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.StartSim({"--config", "blank"}));
        const std::string file = rig.WriteFile("bad.orvcfg", c.bytes);
        HeadlessChild child(rig.dir, {"--port", rig.link, "--profile", file});
        const auto exit = child.WaitExit(kShortRoadBound);
        ASSERT_TRUE(exit.has_value());
        // Exit 2, the same status as bad usage, with nothing on stdout, because the file is judged
        // before any event is written.
        EXPECT_EQ(*exit, 2);
        EXPECT_NE(child.Stderr().find(c.why), std::string::npos) << child.Stderr();
        EXPECT_EQ(child.Stdout(), "");
        const std::string summary = rig.StopSim();
        EXPECT_NE(summary.find("port opened 0 times"), std::string::npos) << summary;
    }
}

// A desktop session may name its own platform (xcb, wayland) for every Qt program; the child
// shows nothing and must not need a display, nor die for the lack of one.
TEST(HeadlessRoad, TheSessionsPlatformDoesNotReachTheChild) {
    TempDir dir;
    struct SetEnv {
        std::string name;
        std::optional<std::string> saved;
        // Keeps any existing value; a null value unsets the variable.
        SetEnv(const char* n, const char* value) : name(n) {
            if (const char* v = std::getenv(n)) saved = v;
            if (value) setenv(n, value, 1);
            else unsetenv(n);
        }
        ~SetEnv() {
            if (saved) setenv(name.c_str(), saved->c_str(), 1);
            else unsetenv(name.c_str());
        }
    };
    // xcb is requested while no display variable is set, so a child that tried to use that
    // platform would fail. These objects are created before the child, which therefore inherits
    // them, and they restore the environment when the test ends.
    const SetEnv platform("QT_QPA_PLATFORM", "xcb"), display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    // A port path inside the temporary folder that does not exist.
    HeadlessChild child(dir, {"--port", dir.File("ttyGONE")});
    const auto exit = child.WaitExit(kStopBound);
    ASSERT_TRUE(exit.has_value()) << child.Diagnostics();
    EXPECT_EQ(*exit, 3) << child.Diagnostics();  // no unit on a port that does not exist
    const auto events = child.Events();
    ASSERT_NE(Result(events), nullptr) << child.Diagnostics();
    EXPECT_EQ(Str(*Result(events), "result"), "NONE");
    EXPECT_EQ(child.Stderr().find("platform"), std::string::npos) << child.Stderr();
}

TEST(HeadlessRoad, BadUsageExitsWith2) {
    TempDir dir;
    // No arguments at all, --port without its value, and an unknown option.
    const std::vector<std::vector<std::string>> cases = {{}, {"--port"}, {"--port", "x", "--frobnicate"}};
    for (const auto& args : cases) {
        HeadlessChild child(dir, args);
        const auto exit = child.WaitExit(kStopBound);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(*exit, 2);
        EXPECT_EQ(child.Stdout(), "");
    }
}

}  // namespace
}  // namespace orvel::testing
