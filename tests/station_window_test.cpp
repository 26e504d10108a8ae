// orvel-station's window: the faces of the tiles, the shift's totals, and the window itself
// over a real supervisor whose children are scripts (each port is a file holding the shell
// lines its child runs), with the message boxes and file dialogs of platform/'s fakes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_image.h"
#include "event_wait.h"
#include "history/unit_history.h"
#include "platform/recording_file_dialogs.h"
#include "platform/recording_message_boxes.h"
#include "production_station/fake_station_seams.h"
#include "production_station/station_options.h"
#include "production_station/station_run.h"
#include "record/report.h"
#include "production_station/supervisor.h"
#include "station_window/supervisor_thread.h"
#include "scripted_child.h"
#include "sim/child_process.h"
#include "station_window/station_window.h"

namespace orvel::station {
namespace {

using namespace std::chrono_literals;
using orvel::testing::RunEventsUntil;

// The one unit id that every scripted and fake child reports. Faces of tiles with a unit must show
// it, and empty faces show "" in its place.
constexpr const char* kUnitId = "4F52564C 53494D00 00000001";

// ------------------------------------------------------------------------------ faces

SlotView View(SlotState state, std::string detail = {}, std::string step = {}, int percent = -1) {
    // Every view built here has the same port, unit id and 75 s elapsed, so each face case can
    // expect the same unit id and "01:15". A percent of -1 is the default used where a case gives
    // no percentage, and the face passes it on unchanged.
    SlotView view;
    view.port = "ttyACM3";
    view.unitId = kUnitId;
    view.step = std::move(step);
    view.percent = percent;
    // 75 s is 1 min 15 s, which the face writes as "01:15" (checked below for every non-empty
    // state).
    view.elapsed = 75s;
    view.state = state;
    view.detail = std::move(detail);
    return view;
}

// Table-driven. Each case gives FaceOf a slot view, or none, plus the taken flag. It then checks
// the face's state, word, mark, step text and percent against one row.
TEST(TileFace, eachStateHasItsColourWordAndMarkAndItsText) {
    // A view of nullopt stands for a slot that never had a unit. With taken true, a unit ended and
    // was then removed, and the face must be Empty even though the view still says Ok.
    struct Case {
        const char* name;
        std::optional<SlotView> view;
        TileState state;
        const char* word;
        TileMark mark;
        const char* step;
        int percent;
        bool taken = false;
    };
    // In the failed row, the expected text shows each CR LF turned into LF and the escape control
    // byte turned into a space. The lines survive, but terminal control bytes do not.
    const std::vector<Case> cases = {
        {"no unit yet", std::nullopt, TileState::Empty, "VAZIO", TileMark::Ring, "sem unidade", -1},
        {"identifying", View(SlotState::Working, "", "identify"), TileState::Working, "EM ANDAMENTO", TileMark::Arrow,
         "identificando", -1},
        {"firmware", View(SlotState::Working, "", "firmware", 45), TileState::Working, "EM ANDAMENTO",
         TileMark::Arrow, "atualizando firmware", 45},
        {"reading", View(SlotState::Working, "", "read", 0), TileState::Working, "EM ANDAMENTO", TileMark::Arrow,
         "lendo configuração", 0},
        {"writing", View(SlotState::Working, "", "profile"), TileState::Working, "EM ANDAMENTO", TileMark::Arrow,
         "gravando perfil", -1},
        {"verifying", View(SlotState::Working, "", "verify"), TileState::Working, "EM ANDAMENTO", TileMark::Arrow,
         "conferindo", -1},
        {"ok", View(SlotState::Ok, "firmware 2.42 → 2.43, configuração reparada"), TileState::Ok, "OK",
         TileMark::Check, "firmware 2.42 → 2.43, configuração reparada", -1},
        // A box's text keeps its lines: the reason whole, not cut to one line.
        {"failed", View(SlotState::Failed, "A operação não foi concluida!\r\nNacks = 3\r\nCode10 = 0\x1b[2J"),
         TileState::Failed, "ERRO", TileMark::Cross, "A operação não foi concluida!\nNacks = 3\nCode10 = 0 [2J", -1},
        {"failed without a reason", View(SlotState::Failed, ""), TileState::Failed, "ERRO", TileMark::Cross,
         "sem motivo informado", -1},
        {"interrupted", View(SlotState::Interrupted, "interrompido"), TileState::Interrupted, "INTERROMPIDO",
         TileMark::Square, "parado pelo operador", -1},
        {"taken off after its end", View(SlotState::Ok, "firmware 2.43, configuração mantida"), TileState::Empty,
         "VAZIO", TileMark::Ring, "sem unidade", -1, true},
        {"no unit answered", View(SlotState::NoUnit, "nenhuma unidade respondeu"), TileState::NoUnit, "SEM UNIDADE",
         TileMark::Dash, "nenhuma unidade respondeu", -1},
    };
    // SCOPED_TRACE tags any failing expectation with the case's name, so one loop can report which
    // row broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The label is passed in directly; FaceOf does not derive it from the view's port.
        const TileFace face = FaceOf("A1", c.view, c.taken);
        EXPECT_EQ(face.label, "A1");
        EXPECT_EQ(face.state, c.state);
        EXPECT_EQ(face.word, c.word);
        EXPECT_EQ(face.mark, c.mark);
        EXPECT_EQ(face.step, c.step);
        EXPECT_EQ(face.percent, c.percent);
        // Only empty tiles hide the unit id and elapsed time. Every other state shows kUnitId and
        // the view's 75 s as "01:15".
        const bool empty = c.state == TileState::Empty;
        EXPECT_EQ(face.unitId, empty ? "" : kUnitId);
        EXPECT_EQ(face.elapsed, empty ? "" : "01:15");
    }
    // No two states share a word or a mark: colour is never the only difference.
    const TileState states[] = {TileState::Empty,  TileState::Working,     TileState::Ok,
                                TileState::Failed, TileState::Interrupted, TileState::NoUnit};
    // This pairwise loop checks that each state's ground colour differs from every other state's.
    // Distinct words and marks are already pinned by the table above.
    for (const TileState a : states)
        for (const TileState b : states)
            if (a != b) {
                EXPECT_NE(SlotTile::Ground(a), SlotTile::Ground(b));
            }
}

// LabelBefore compares runs of digits by their number, not as text. "A9" comes before "A10",
// "ttyACM1" before "ttyACM2" before "ttyACM10". Between equal numbers, "ttyACM02" comes before
// "ttyACM2". Letter parts still order as text, so "A…" precedes "tty…" and "ttyACM" precedes
// "ttyUSB".
TEST(TileFace, labelsSortAsNumbersAndTheGridFillsTheArea) {
    std::vector<std::string> labels = {"ttyACM10", "ttyACM2", "ttyUSB0", "ttyACM1", "ttyACM02", "A10", "A9"};
    std::sort(labels.begin(), labels.end(), LabelBefore);
    EXPECT_EQ(labels, (std::vector<std::string>{"A9", "A10", "ttyACM1", "ttyACM02", "ttyACM2", "ttyACM10", "ttyUSB0"}));

    struct Case {
        int count, width, height;
        int columns, rows;
    };
    // ShapeFor chooses columns and rows for count tiles in a width×height area, here always with
    // 1.25 as its last argument. The same 8 tiles go 4×2 in a wide area and 2×4 in a tall one.
    // Three tiles in 1200×400 sit in one row. Zero tiles still give a 1×1 grid, never 0 columns.
    for (const Case& c : std::vector<Case>{{1, 800, 600, 1, 1},
                                           {8, 1280, 640, 4, 2},
                                           {8, 600, 1200, 2, 4},
                                           {32, 1900, 900, 8, 4},
                                           {3, 1200, 400, 3, 1},
                                           {0, 800, 600, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.count) + " in " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const GridShape shape = ShapeFor(c.count, c.width, c.height, 1.25);
        EXPECT_EQ(shape.columns, c.columns);
        EXPECT_EQ(shape.rows, c.rows);
    }
}

TEST(ShiftTotals, doneFailedYieldMeanCycleAndRate) {
    ShiftTotals totals;
    // A fixed point on ShiftTotals' own clock. The test moves time only by passing later points to
    // ServingStarted, ServingStopped and Figures.
    const auto t0 = ShiftTotals::Clock::time_point{} + 1000h;
    // With nothing ended and no serving time, all three texts are the dash rather than 0 or a
    // division by zero.
    ShiftFigures none = totals.Figures(t0);
    EXPECT_EQ(YieldText(none), "—");
    EXPECT_EQ(CycleText(none), "—");
    EXPECT_EQ(RateText(none), "—");

    totals.ServingStarted(t0);
    // UnitEnded takes whether the unit passed and how long its job took. The three jobs give a
    // mean of (40 + 60 + 5) / 3 = 35 s.
    totals.UnitEnded(true, 40s);
    totals.UnitEnded(true, 60s);
    totals.UnitEnded(false, 5s);  // a failure's time counts too: the record's mean is over every job
    // Thirty seconds of serving is too short a span to show a rate, so the text stays the dash.
    EXPECT_EQ(RateText(totals.Figures(t0 + 30s)), "—") << "no rate from the first seconds";
    ShiftFigures f = totals.Figures(t0 + 10min);
    EXPECT_EQ(f.done, 2);
    EXPECT_EQ(f.failed, 1);
    // 2 done of 3 ended is 66.67 %, shown as "66%".
    EXPECT_EQ(YieldText(f), "66%");  // rounded down: never more than was made
    EXPECT_EQ(CycleText(f), "00:35");
    // That is units done per hour of serving: 2 × 60 / 10 = 12.
    EXPECT_EQ(RateText(f), "12");  // 2 in 10 minutes

    // Stopped time does not count against the rate.
    totals.ServingStopped(t0 + 10min);
    EXPECT_EQ(RateText(totals.Figures(t0 + 5h)), "12");
    totals.ServingStarted(t0 + 5h);
    totals.UnitEnded(true, 30s);
    // Serving now totals 10 + 5 = 15 min, with 3 done: 3 × 60 / 15 = 12. Yield is 3 of 4 ended, 75
    // %. Mean cycle is (40 + 60 + 5 + 30) / 4 = 33.75 s.
    EXPECT_EQ(RateText(totals.Figures(t0 + 5h + 5min)), "12");  // 3 in 15 minutes
    EXPECT_EQ(YieldText(totals.Figures(t0 + 5h + 5min)), "75%");
    EXPECT_EQ(CycleText(totals.Figures(t0 + 5h + 5min)), "00:34");  // 33.75 s, to the nearest second

    // The record keeps each job's time unrounded: 4.6 s twice is a mean of 5 s there, not 4.
    ShiftTotals fractions;
    fractions.UnitEnded(true, std::chrono::duration<double>(4.6));
    fractions.UnitEnded(false, std::chrono::duration<double>(4.6));
    EXPECT_EQ(CycleText(fractions.Figures(t0)), "00:05");
}

// ------------------------------------------------------------------------------ the window

// printf, not echo: the shell's echo would turn the JSON's \r\n into line breaks.
std::string Echo(const std::string& json) { return "printf '%s\\n' '" + json + "'\n"; }
// Prints a unit event with kUnitId and the given firmware. Echo wraps its text in single quotes,
// so nothing passed through here may contain one.
std::string Unit(const char* firmware) {
    return Echo(std::string(R"({"event":"unit","unit_id":")") + kUnitId + R"(","hardware":4,"firmware":")" + firmware +
                R"("})");
}
// Prints a result event. The reason is placed raw inside a JSON string, so "\\r\\n" in C++ reaches
// the JSON as an escaped CR LF, and the tile later shows it as a line break. firmware_before and
// firmware_after are fixed at 2.42 and 2.43 whatever Unit printed.
std::string Result(const char* result, const char* reason, const char* configuration = "kept") {
    return Echo(std::string(R"({"event":"result","result":")") + result + R"(","reason":")" + reason +
                R"(","unit_id":")" + kUnitId + R"(","hardware":"4","firmware_before":"2.42","firmware_after":"2.43",)" +
                R"("configuration":")" + configuration + R"(","config_xor8":"0x0E","config_sum32":"0x0001ABCD"})");
}
// A firmware step followed by progress 37. Tests wait for a tile showing "atualizando firmware" at
// 37 % as the sign that a child has got this far.
const std::string kFirmware = Echo(R"({"event":"step","step":"firmware"})") +
                              Echo(R"({"event":"progress","step":"firmware","percent":37})");
// A whole good job that exits 0. The face's detail "firmware 2.42 → 2.43, configuração mantida"
// comes from the result's before and after versions and its configuration "kept".
const std::string kOk = Unit("2.42") + kFirmware + Unit("2.43") + Result("OK", "") + "exit 0\n";
// Serves until stopped, and then says so as the headless tool does.
const std::string kUntilStopped =
    "stopped() { " + Echo(R"({"event":"result","result":"ERRO","reason":"interrompido"})") + " exit 1; }\n"
    "trap stopped TERM\n" + Unit("2.42") + kFirmware + "while :; do sleep 0.05; done\n";

// Reads a whole file as bytes, CR LF included, which RecordResults needs to find row ends.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A real SupervisorThread drives a real StationWindow. The window is built over a reference to the
// supervisor, so TearDown and Open destroy the window before the supervisor.
class StationWindowTest : public ::testing::Test {
protected:
    // Each test writes its own child program and record path into its own temporary folder, so
    // runs never share files.
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        child_ = dir_.File("fake-child");
        testing::WriteScriptedChild(child_);
        record_ = dir_.File("record.csv");
        // The record's local spool in this test's folder.
        ::setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
    }
    void TearDown() override {
        window_.reset();
        supervisor_.reset();
    }

    // ofstream truncates, so calling Port again with the same name replaces the script the port's
    // next child will run (used to change a slot's outcome mid-test). The path is added to ports_
    // only once, keeping the port source free of duplicates.
    std::string Port(const std::string& name, const std::string& script) {
        const std::string path = dir_.File(name);
        std::ofstream(path) << script;
        if (std::find(ports_.begin(), ports_.end(), path) == ports_.end()) ports_.push_back(path);
        return path;
    }
    // Each newline in the port's ".args" file counts as one run of its child, so the count is the
    // number of times the supervisor started it.
    int Runs(const std::string& port) {
        const std::string args = ReadAll(port + ".args");
        return static_cast<int>(std::count(args.begin(), args.end(), '\n'));
    }
    // "port-file-name OK|ERRO" of each record line, sorted. A quoted field may hold line breaks.
    std::vector<std::string> RecordResults() {
        // The rows start as one row holding one empty field, so the first character always has a
        // field to land in.
        std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
        bool quoted = false;
        const std::string text = ReadAll(record_);
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // Quote characters only switch quoted mode and are never kept. A doubled quote inside
            // a field switches twice and adds nothing, which is enough for reading the port and
            // result columns.
            if (c == '"') quoted = !quoted;
            else if (!quoted && c == ',') rows.back().emplace_back();
            else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                rows.emplace_back(1);
                ++i;
            } else rows.back().back() += c;
        }
        std::vector<std::string> results;
        for (size_t row = 1; row + 1 < rows.size(); ++row) {  // after the header, before the end's empty row
            // Every data line must have 11 fields. Column 1 is the port's path and column 9 the
            // result.
            EXPECT_EQ(rows[row].size(), 11u);
            if (rows[row].size() != 11) continue;
            // Only the port's file name is kept, so results read "ttyS1 OK" whatever the temporary
            // folder is. They are sorted below because children may end in any order.
            results.push_back(std::filesystem::path(rows[row][1]).filename().string() + " " + rows[row][9]);
        }
        std::sort(results.begin(), results.end());
        return results;
    }

    // The window over a supervisor (on its thread) watching the port files that exist, as the
    // command line `--window [--ports ...]` builds it.
    void Open(StationOptions options) {
        // The window goes first, since it holds a reference to the supervisor. A second Open in
        // one test then starts from a fresh pair.
        window_.reset();
        supervisor_.reset();
        SupervisorSettings base;
        base.childProgram = child_;
        // Short timings (50 ms poll, 200 ms retry after no unit, 1 s stop grace) let every wait
        // finish well inside Until's 10 s limit.
        base.pollInterval = 50ms;
        base.silenceBound = 3s;
        base.stopGrace = 1s;
        base.noUnitRetry = 200ms;
        // Only port files that exist are watched, so deleting a file drops its port from the list.
        // The identity is the file's inode number as text. Rewriting a file in place through
        // ofstream keeps its inode, and so its identity.
        PortSource source = [this] {
            std::vector<WatchedPort> watched;
            for (const std::string& port : ports_) {
                struct stat info {};
                if (::stat(port.c_str(), &info) == 0) watched.push_back({port, std::to_string(info.st_ino), false, "", "", ""});
            }
            return watched;
        };
        supervisor_ = std::make_unique<SupervisorThread>(source, base);
        // The host hands the window the recording message boxes and file dialogs, the input check,
        // the run preparer and the day-totals reader. The readers are built over this test's
        // folder and the base settings.
        StationWindowHost host{boxes_,
                               files_,
                               [this](const StationOptions& run) { return CheckStationInput(run, {}, dir_.File("history")); },
                               [base](const StationOptions& run) { return PrepareStationRun(run, base, {}); },
                               [this](const record::RecordSource& source) {
                                   // dayReads_ is atomic because the day reader may run off the
                                   // test's thread.
                                   ++dayReads_;
                                   return record::DayTotals(source, std::chrono::system_clock::now());
                               },
                               "2.43.A"};
        // The window keeps a reference to *supervisor_, which is why the window is always reset
        // first.
        window_ = std::make_unique<StationWindow>(*supervisor_, std::move(options), host);
        // A fixed size gives the tiles a known area for the pixel check in the first window test.
        window_->resize(1280, 800);
        window_->show();
    }
    // An empty port list sets allPorts, so every watched port gets a tile as it appears. A named
    // list shows those slots at once. std::get assumes the record path parses.
    StationOptions Options(std::vector<std::string> ports = {}) {
        StationOptions options;
        options.record = record_;
        options.recordSource = std::get<record::RecordSource>(record::ParseRecordSource(record_));
        options.allPorts = ports.empty();
        options.ports = std::move(ports);
        return options;
    }

    // A missing tile fails the expectation and returns a static default face, so predicates inside
    // Until keep running instead of dereferencing null.
    const TileFace& Face(const std::string& port) {
        static const TileFace none;
        const SlotTile* tile = window_->Tile(port);
        EXPECT_NE(tile, nullptr) << port;
        return tile ? tile->Face() : none;
    }
    // Pumps Qt events until done returns true or the limit passes, and reports which happened.
    bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return RunEventsUntil(done, limit);
    }
    QPushButton* Button(const char* name) { return window_->findChild<QPushButton*>(name); }
    // A missing label yields "(no name)", so a failed comparison shows which widget was not found.
    QString Figure(const char* name) {
        const auto* label = window_->findChild<QLabel*>(name);
        return label ? label->text() : QString("(no %1)").arg(name);
    }

    sim::TempDir dir_{"orvel-station-window-test"};
    std::string child_;
    std::string record_;
    std::vector<std::string> ports_;
    RecordingMessageBoxes boxes_;
    RecordingFileDialogs files_;
    std::unique_ptr<SupervisorThread> supervisor_;
    std::unique_ptr<StationWindow> window_;
    std::atomic<int> dayReads_{0};
};

// Three slots: one ends OK, one ends ERRO with a CR LF in its reason, and one stays in firmware
// until SIGTERM. They are given busy-first, but TileLabels comes back sorted as ttyS1, ttyS2,
// ttyS3.
TEST_F(StationWindowTest, tilesTotalsAndTheRecordAgreeAndPararInterrupts) {
    const std::string ok = Port("ttyS1", kOk);
    const std::string failed = Port("ttyS2", Unit("2.43") + Result("ERRO", "A operação não foi concluida!\\r\\nNacks = 9") +
                                                 "exit 1\n");
    const std::string busy = Port("ttyS3", kUntilStopped);
    Open(Options({busy, ok, failed}));
    EXPECT_EQ(window_->TileLabels(), (std::vector<std::string>{ok, failed, busy}));
    for (const std::string& port : {ok, failed, busy})
        EXPECT_EQ(Face(port).word, "VAZIO") << "a named slot is shown before any unit";
    // Opening the window only shows the named slots. Nothing runs until StartServing.
    EXPECT_FALSE(window_->Serving()) << "not started yet";

    ASSERT_TRUE(window_->StartServing());
    EXPECT_FALSE(Button("start")->isEnabled());
    EXPECT_TRUE(Button("stop")->isEnabled());
    // Both finished outcomes are awaited first, then the busy slot's progress, so all three faces
    // are settled before the checks.
    ASSERT_TRUE(Until([&] { return Face(ok).state == TileState::Ok && Face(failed).state == TileState::Failed; }));
    ASSERT_TRUE(Until([&] { return Face(busy).step == "atualizando firmware" && Face(busy).percent == 37; }));

    EXPECT_EQ(Face(ok).word, "OK");
    EXPECT_EQ(Face(ok).step, "firmware 2.42 → 2.43, configuração mantida");
    EXPECT_EQ(Face(failed).word, "ERRO");
    EXPECT_EQ(Face(failed).step, "A operação não foi concluida!\nNacks = 9");
    EXPECT_EQ(Face(failed).unitId, kUnitId);
    EXPECT_EQ(Face(busy).word, "EM ANDAMENTO");
    EXPECT_EQ(Face(busy).percent, 37);
    // Yield 50 % is 1 done of 2 ended. The running unit is not in the yield until it ends.
    EXPECT_EQ(Figure("done"), "1");
    EXPECT_EQ(Figure("failed"), "1");
    EXPECT_EQ(Figure("running"), "1");
    EXPECT_EQ(Figure("yield"), "50%");

    // What is drawn is the state's colour, not only what the face says: most of the tile.
    for (const std::string& port : {ok, failed, busy}) {
        SlotTile* tile = window_->Tile(port);
        const QImage image = tile->grab().toImage();
        const QColor ground = SlotTile::Ground(tile->Face().state);
        int grounds = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) grounds += image.pixelColor(x, y) == ground;
        EXPECT_GT(grounds, image.width() * image.height() / 4 / 2) << port;
    }

    // Stop sends the busy child SIGTERM. Its trap prints ERRO "interrompido" and exits 1. The tile
    // shows INTERROMPIDO, yet the totals count it as failed: 1 of 3 gives 33 %. The record holds a
    // line for each of the three slots, and no message box was needed.
    Button("stop")->click();
    ASSERT_TRUE(Until([&] { return !window_->Serving(); }));
    EXPECT_EQ(Face(busy).word, "INTERROMPIDO");
    EXPECT_EQ(Face(busy).mark, TileMark::Square);
    EXPECT_EQ(Face(ok).word, "OK") << "finished tiles keep their outcome";
    EXPECT_TRUE(Button("start")->isEnabled());
    EXPECT_FALSE(Button("stop")->isEnabled());
    EXPECT_EQ(Figure("done"), "1");
    EXPECT_EQ(Figure("failed"), "2");
    EXPECT_EQ(Figure("running"), "0");
    EXPECT_EQ(Figure("yield"), "33%");
    EXPECT_EQ(RecordResults(), (std::vector<std::string>{"ttyS1 OK", "ttyS2 ERRO", "ttyS3 ERRO"}));
    EXPECT_TRUE(boxes_.shown.empty());
}

// A restart after a stop runs the interrupted slot again but leaves the finished one alone.
// Options() watches all ports, so tiles appear only once ports are seen, which is why the waits
// check Tile first.
TEST_F(StationWindowTest, iniciarAfterPararServesTheInterruptedUnitAgainAndLeavesDoneOnes) {
    const std::string ok = Port("ttyS1", kOk);
    const std::string busy = Port("ttyS2", kUntilStopped);
    Open(Options());
    ASSERT_TRUE(window_->StartServing());
    ASSERT_TRUE(Until([&] { return window_->Tile(ok) && Face(ok).word == "OK" && window_->Tile(busy) &&
                                   Face(busy).percent == 37; }));
    window_->StopServing();
    ASSERT_TRUE(Until([&] { return !window_->Serving(); }));
    ASSERT_EQ(Face(busy).word, "INTERROMPIDO");

    // This time the unit ends.
    Port("ttyS2", kOk);
    Button("start")->click();
    // Clicking start makes the window serving at once, before any child reports.
    EXPECT_TRUE(window_->Serving());
    ASSERT_TRUE(Until([&] { return Face(busy).word == "OK"; }));
    // A predicate that is never true just pumps events for 300 ms, about six polls at 50 ms.
    Until([] { return false; }, 300ms);  // several polls with the done unit still there
    // ttyS1's port is still present after its OK, and it was not started again. ttyS2 ran once
    // before the stop and once after.
    EXPECT_EQ(Runs(ok), 1) << "a done unit waits to be unplugged";
    EXPECT_EQ(Runs(busy), 2);
    // The totals carry across the stop and start: 2 done (both OK runs) and 1 failed (the
    // interrupted run).
    EXPECT_EQ(Figure("done"), "2");
    EXPECT_EQ(Figure("failed"), "1");
    EXPECT_EQ(RecordResults(), (std::vector<std::string>{"ttyS1 OK", "ttyS2 ERRO", "ttyS2 OK"}));
}

// The lost slot's child loops while its port file exists, then reports ERRO "porta perdida" with
// configuration "none". Removing the file stands in for pulling its cable.
TEST_F(StationWindowTest, aFinishedTileKeepsItsColourUntilItsUnitIsPulledAndALostUnitKeepsItsErro) {
    const std::string ok = Port("ttyS1", kOk);
    // Its cable is pulled mid-firmware: the child finds its port gone and says so.
    const std::string lost = Port("ttyS2", Unit("2.42") + kFirmware + "while [ -e \"$port\" ]; do sleep 0.02; done\n" +
                                               Result("ERRO", "porta perdida", "none") + "exit 1\n");
    Open(Options());
    ASSERT_TRUE(window_->StartServing());
    ASSERT_TRUE(Until([&] { return window_->Tile(ok) && Face(ok).word == "OK" && window_->Tile(lost) &&
                                   Face(lost).percent == 37; }));
    // A pause of several polls, to show the OK face is kept while its port file is still there.
    Until([] { return false; }, 200ms);
    EXPECT_EQ(Face(ok).word, "OK") << "kept while the unit is still there";

    // Deleting the file ends the child's loop and its tile goes Failed. Deleting ttyS1 afterwards
    // turns its finished OK tile Empty.
    std::filesystem::remove(lost);
    ASSERT_TRUE(Until([&] { return Face(lost).state == TileState::Failed; }));
    std::filesystem::remove(ok);
    ASSERT_TRUE(Until([&] { return Face(ok).state == TileState::Empty; }));
    // After both removals settle, the lost slot still shows ERRO and its reason, and done still
    // counts the OK unit.
    Until([] { return false; }, 300ms);
    EXPECT_EQ(Face(lost).word, "ERRO") << "a unit lost on its road keeps its ERRO";
    EXPECT_EQ(Face(lost).step, "porta perdida");
    EXPECT_EQ(Figure("done"), "1") << "a slot freed keeps its unit in the totals";

    // A new unit in the freed slot starts on its own.
    Port("ttyS1", kUntilStopped);
    ASSERT_TRUE(Until([&] { return Face(ok).state == TileState::Working; }));
    // Stopping here leaves no child running when the fixture is torn down.
    window_->StopServing();
    ASSERT_TRUE(Until([&] { return !window_->Serving(); }));
}

TEST_F(StationWindowTest, closingAsksFirstWhileUnitsAreServed) {
    const std::string busy = Port("ttyS1", kUntilStopped);
    Open(Options());
    ASSERT_TRUE(window_->StartServing());
    ASSERT_TRUE(Until([&] { return window_->Tile(busy) && Face(busy).percent == 37; }));

    // Answering No makes close() return false. One question box was shown, with its caption, the
    // count of units being served, and Yes/No with a question icon. The window stays up and keeps
    // serving.
    boxes_.answer = IDNO;
    EXPECT_FALSE(window_->close());
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].caption, "Estação de produção");
    EXPECT_NE(boxes_.shown[0].text.find("Há 1 unidade sendo atendida."), std::string::npos) << boxes_.shown[0].text;
    EXPECT_EQ(boxes_.shown[0].flags, uint32_t{MB_YESNO | MB_ICONQUESTION});
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->Serving());
    EXPECT_EQ(Face(busy).state, TileState::Working) << "No leaves the unit running";

    // After Yes the window does not vanish at once: it hides only when the supervisor has stopped.
    // The wait is therefore on visibility. The interrupted unit leaves one ERRO line in the
    // record.
    boxes_.answer = IDYES;
    window_->close();
    ASSERT_TRUE(Until([&] { return !window_->isVisible(); }));
    EXPECT_FALSE(window_->Serving()) << "closed only once its children have ended";
    EXPECT_EQ(Face(busy).word, "INTERROMPIDO");
    EXPECT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(RecordResults(), (std::vector<std::string>{"ttyS1 ERRO"}));

    // Nothing served: no question.
    std::filesystem::remove(busy);
    Open(Options());
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(boxes_.shown.size(), 2u);
    // Serving, but no unit on the bench: no question either.
    Open(Options());
    ASSERT_TRUE(window_->StartServing());
    window_->close();
    ASSERT_TRUE(Until([&] { return !window_->isVisible(); }));
    EXPECT_EQ(boxes_.shown.size(), 2u);
}

// A profile file is checked when chosen and again at Iniciar. The short file has 10 bytes. The
// good one is a full config image built from the default preset, with its XOR8 and SUM32 computed
// for the expected label.
TEST_F(StationWindowTest, aProfileTheUnitsWouldRefuseIsRefusedAtOnceWithTheCommandLinesReason) {
    const std::string port = Port("ttyS1", kOk);
    const std::string shortProfile = dir_.File("short.orvcfg");
    std::ofstream(shortProfile) << "0123456789";
    std::array<uint8_t, kConfigImageSize> image{};
    BuildConfigImage(kDefaultPresetFields, image);
    const std::string good = dir_.File("frota.orvcfg");
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    const ImageCheckValues values = ComputeCheckValues(image);
    Open(Options({port}));
    const auto profileText = [&] { return window_->findChild<QLabel*>("profileText")->text().toStdString(); };
    // With no profile chosen, the label's text contains "confere e repara".
    EXPECT_NE(profileText().find("confere e repara"), std::string::npos) << profileText();

    // The file dialog answers with the short file. The refusal is one box with exactly
    // CheckStationProfile's message and an OK button with the hand icon. The window's profile
    // stays empty.
    files_.answer = shortProfile;
    Button("chooseProfile")->click();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, *CheckStationProfile(shortProfile)) << "the command line's own words";
    EXPECT_EQ(boxes_.shown[0].text, "Arquivo de configuração inválido: o arquivo tem 10 bytes; uma configuração tem 2032.");
    EXPECT_EQ(boxes_.shown[0].flags, uint32_t{MB_OK | MB_ICONHAND});
    EXPECT_EQ(window_->Options().profile, "") << "the refused file is not taken";

    // The good file is taken with no new box. Its name and check values, written by HexXor8 and
    // HexSum32, appear both in the profile label and in the window title.
    files_.answer = good;
    Button("chooseProfile")->click();
    EXPECT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(window_->Options().profile, good);
    const std::string shown = "frota.orvcfg · XOR8 " + HexXor8(values.XOR8) + " · SUM32 " + HexSum32(values.SUM32);
    EXPECT_EQ(profileText(), shown);
    EXPECT_NE(window_->windowTitle().toStdString().find(shown), std::string::npos)
        << window_->windowTitle().toStdString();

    // The file spoiled after it was chosen: Iniciar checks again, and serves nothing.
    std::ofstream(good) << "x";
    EXPECT_FALSE(window_->StartServing());
    ASSERT_EQ(boxes_.shown.size(), 2u);
    EXPECT_NE(boxes_.shown[1].text.find("Arquivo de configuração inválido: "), std::string::npos);
    EXPECT_FALSE(window_->Serving());
    EXPECT_FALSE(std::filesystem::exists(port + ".args"));

    // With the image written back, serving starts and chooseProfile is disabled. The child's
    // arguments carry "--profile" followed by the file's path.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    ASSERT_TRUE(window_->StartServing());
    EXPECT_FALSE(Button("chooseProfile")->isEnabled()) << "no other profile while units are served";
    ASSERT_TRUE(Until([&] { return Face(port).word == "OK"; }));
    EXPECT_NE(ReadAll(port + ".args").find("--profile " + good), std::string::npos) << ReadAll(port + ".args");
}

// A record path inside a folder that does not exist is refused at once and the old record is kept.
// The dialog was offered the current record as its suggested name.
TEST_F(StationWindowTest, aRecordThatCannotBeWrittenIsRefusedAtOnce) {
    Open(Options());
    files_.answer = dir_.File("no/such/folder/r.csv");
    Button("chooseRecord")->click();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_NE(boxes_.shown[0].text.find("não pode ser gravado"), std::string::npos) << boxes_.shown[0].text;
    EXPECT_EQ(window_->Options().record, record_);
    ASSERT_EQ(files_.asked.size(), 1u);
    EXPECT_EQ(files_.asked[0].suggestedName, record_);

    // A path that can be written is taken and shown in the recordText label.
    files_.answer = dir_.File("turno2.csv");
    Button("chooseRecord")->click();
    EXPECT_EQ(window_->Options().record, dir_.File("turno2.csv"));
    EXPECT_EQ(window_->findChild<QLabel*>("recordText")->text().toStdString(), dir_.File("turno2.csv"));
}

// ------------------------------------------------------------------ the window over the fakes

// The supervisor with the test's clock and children, on the test's thread: the window's
// control as SupervisorThread is, without the thread.
class DirectControl : public StationControl {
public:
    // base_ is kept so that every Start can first return to the base settings before a new run's
    // settings are applied.
    DirectControl(PortSource ports, SupervisorSettings base, StationClock& clock, ChildStarter starter)
        : base_(base), supervisor_(std::move(ports), base, clock, std::move(starter)) {}
    void AddDisplay(StationDisplay& display) override { supervisor_.AddDisplay(display); }
    // If prepare returns a reason, refused gets it through a zero-delay timer, on a later turn of
    // the event loop rather than inside Start. Tests must therefore pump events to see the box.
    // Otherwise the run's keeper is kept for the whole run, the run's settings are applied and the
    // supervisor starts. The previous keeper is dropped before preparing.
    void Start(Preparer prepare, std::function<void(const std::string&)> refused) override {
        supervisor_.SetSettings(base_);
        keeper_.reset();
        auto prepared = prepare();
        if (auto* why = std::get_if<std::string>(&prepared)) {
            // The reason is copied into the lambda because prepared is destroyed when Start
            // returns.
            QTimer::singleShot(0, [refused, why = *why] { refused(why); });
            return;
        }
        StationRun& run = std::get<StationRun>(prepared);
        keeper_ = std::move(run.keeper);
        supervisor_.SetSettings(run.settings);
        supervisor_.Start();
    }
    // A stop while not serving does nothing. A nonzero signal interrupts the children with that
    // signal; zero asks for a plain stop.
    void Stop(int signal) override {
        if (!supervisor_.Serving()) return;
        if (signal) supervisor_.Interrupt(signal);
        else supervisor_.Stop();
    }

private:
    SupervisorSettings base_;
    std::unique_ptr<record::RecordKeeper> keeper_;
    // Members are destroyed in reverse order, so the supervisor goes before the keeper.
    Supervisor supervisor_;
};

// Fake children print lines as given, so unlike Unit and Result there is no shell printf around
// the JSON.
std::string FakeUnit(const std::string& id) {
    return R"({"event":"unit","unit_id":")" + id + R"(","hardware":4,"firmware":"2.42"})";
}
std::string FakeResult(const std::string& result, const std::string& reason, const std::string& id) {
    return R"({"event":"result","result":")" + result + R"(","reason":")" + reason + R"(","unit_id":")" + id +
           R"(","hardware":"4","firmware_before":"2.42","firmware_after":"2.43","configuration":"kept",)"
           R"("config_xor8":"0x0E","config_sum32":"0x0001ABCD"})";
}

// Runs the window over DirectControl on the test's thread, with a fake clock and fake children.
// The port list is changed by Plug and Unplug, and the day totals are set by SetDay.
class WindowOverFakes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        ::setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
        record_ = dir_.File("record.csv");
    }
    void Open(std::vector<std::string> named) {
        SupervisorSettings base;
        base.childProgram = "OrvelTool";
        // The port source returns a copy of ports_ on each call, so Plug and Unplug take effect at
        // the next poll.
        control_ = std::make_unique<DirectControl>([this] { return ports_; }, base, clock_, children_.Starter());
        StationOptions options;
        options.record = record_;
        options.recordSource = std::get<record::RecordSource>(record::ParseRecordSource(record_));
        options.allPorts = named.empty();
        options.ports = std::move(named);
        StationWindowHost host{boxes_,
                               files_,
                               [](const StationOptions&) { return std::optional<std::string>(); },
                               [this, base](const StationOptions& run) -> std::variant<StationRun, std::string> {
                                   if (refuseRecord_) return *refuseRecord_;
                                   return PrepareStationRun(run, base, {});
                               },
                               [this](const record::RecordSource& source) -> std::variant<record::GroupSummary, std::string> {
                                   // Called on a thread of the pool.
                                   std::lock_guard lock(dayMutex_);
                                   ++dayReads_;
                                   // An unset day makes the reader return an error text, which the
                                   // window shows as the dash.
                                   if (!day_) return std::string("registro ainda não existe");
                                   EXPECT_EQ(source.label, record_);
                                   return *day_;
                               },
                               "2.43.A"};
        window_ = std::make_unique<StationWindow>(*control_, std::move(options), host);
        window_->resize(1280, 800);
        window_->show();
    }
    // Any entry with the same name is removed first, so each port appears in the list once.
    void Plug(const std::string& port, const std::string& identity, bool named = true) {
        std::erase_if(ports_, [&](const WatchedPort& p) { return p.name == port; });
        ports_.push_back({port, identity, named, "", "", ""});
    }
    void Unplug(const std::string& port) {
        std::erase_if(ports_, [&](const WatchedPort& p) { return p.name == port; });
    }
    // The window redraws a few times a second: its tiles and totals as of now.
    void Settle() { RunEventsUntil([] { return false; }, 300ms); }
    // Only for ports the test has already caused a tile for; the tile pointer is used unchecked.
    const TileFace& Face(const std::string& port) { return window_->Tile(port)->Face(); }
    QString Text(const char* name) {
        const auto* label = window_->findChild<QLabel*>(name);
        return label ? label->text() : QString("(no %1)").arg(name);
    }

    sim::TempDir dir_{"orvel-station-window-fakes"};
    std::string record_;
    FakeStationClock clock_;
    FakeStationChildren children_{clock_};
    std::vector<WatchedPort> ports_;
    RecordingMessageBoxes boxes_;
    RecordingFileDialogs files_;
    std::optional<std::string> refuseRecord_;
    std::mutex dayMutex_;
    std::optional<record::GroupSummary> day_;  // under dayMutex_
    std::atomic<int> dayReads_{0};
    void SetDay(std::optional<record::GroupSummary> day) {
        std::lock_guard lock(dayMutex_);
        day_ = std::move(day);
    }
    std::unique_ptr<DirectControl> control_;
    std::unique_ptr<StationWindow> window_;
};

TEST_F(WindowOverFakes, aNamedSlotWithoutAUnitSaysSoAndIsNoUnitInTheTotals) {
    // ttyACM0's child reports NONE with an empty unit id and exits 3, which makes its tile NoUnit.
    // ttyACM1 reports a unit and OK. Failed stays 0 and yield is 1 of 1, 100 %.
    Plug("ttyACM0", "plug-1");
    Plug("ttyACM1", "plug-2");
    Open({"ttyACM0", "ttyACM1"});
    ASSERT_TRUE(window_->StartServing());
    children_.Last("ttyACM0")->Print(FakeResult("NONE", "nenhuma resposta", ""));
    children_.Last("ttyACM0")->Exit(3);
    children_.Last("ttyACM1")->Print(FakeUnit(kUnitId));
    children_.Last("ttyACM1")->Print(FakeResult("OK", "", kUnitId));
    children_.Last("ttyACM1")->Exit(0);
    Settle();
    EXPECT_EQ(Face("ttyACM0").state, TileState::NoUnit);
    EXPECT_EQ(Face("ttyACM0").word, "SEM UNIDADE");
    EXPECT_EQ(Face("ttyACM0").mark, TileMark::Dash);
    EXPECT_EQ(Face("ttyACM0").step, "nenhuma unidade respondeu");
    EXPECT_EQ(Face("ttyACM1").word, "OK");
    EXPECT_EQ(Text("done"), "1");
    EXPECT_EQ(Text("failed"), "0") << "no unit was touched on the silent port";
    EXPECT_EQ(Text("yield"), "100%");
    // The fake clock is moved on before waiting for the stop to finish.
    window_->StopServing();
    clock_.Advance();
    ASSERT_TRUE(RunEventsUntil([&] { return !window_->Serving(); }, 10s));
}

TEST_F(WindowOverFakes, aStopWhileWaitingForAUnitIsNoFailureInTheTotals) {
    Plug("ttyACM0", "plug-1");
    Open({"ttyACM0"});
    ASSERT_TRUE(window_->StartServing());
    // From here on, any fake child that gets a signal exits 1 at once.
    children_.onSignal = [](FakeStationChildren::Child& child, int) { child.Exit(1); };
    window_->StopServing();
    clock_.Advance();
    ASSERT_TRUE(RunEventsUntil([&] { return !window_->Serving(); }, 10s));
    Settle();
    // No unit was ever reported, so the tile shows INTERROMPIDO but nothing counts as failed.
    // Nothing ended, so the yield stays the dash.
    EXPECT_EQ(Face("ttyACM0").word, "INTERROMPIDO");
    EXPECT_EQ(Text("failed"), "0") << "the record has no line for it either";
    EXPECT_EQ(Text("yield"), "—");
}

// The fake clock sets the job times: ERRO at 1.6 s, OK at 1.6 + 4.0 = 5.6 s.
TEST_F(WindowOverFakes, theShiftsMeanCycleIsTheRecordsOwn) {
    // An ERRO after 1.6 s and an OK after 5.6 s: the record's mean is 3.6 s, 00:04 to the
    // nearest second. Seconds dropped per unit would show 00:03, the OK unit alone 00:06.
    record_ = dir_.File("record.sqlite");  // the CSV keeps no job times
    Plug("ttyACM0", "plug-1");
    Plug("ttyACM1", "plug-2");
    Open({"ttyACM0", "ttyACM1"});
    ASSERT_TRUE(window_->StartServing());
    // Both fake children must exist before the test prints to them.
    ASSERT_TRUE(RunEventsUntil([&] { return children_.Last("ttyACM0") && children_.Last("ttyACM1"); }, 5s));
    const std::string other = "4F52564C 53494D00 00000002";
    children_.Last("ttyACM0")->Print(FakeUnit(kUnitId));
    children_.Last("ttyACM1")->Print(FakeUnit(other));
    clock_.Advance(1600ms);
    children_.Last("ttyACM1")->Print(FakeResult("ERRO", "porta perdida", other));
    children_.Last("ttyACM1")->Exit(1);
    // The ERRO must be taken in before the clock moves on, so its job keeps 1.6 s.
    ASSERT_TRUE(RunEventsUntil([&] { return Text("failed") == "1"; }, 8s));
    clock_.Advance(4000ms);
    children_.Last("ttyACM0")->Print(FakeResult("OK", "", kUnitId));
    children_.Last("ttyACM0")->Exit(0);
    ASSERT_TRUE(RunEventsUntil([&] { return Text("done") == "1"; }, 8s));
    Settle();
    EXPECT_EQ(Text("cycle").toStdString(), "00:04");

    const auto source = std::get<record::RecordSource>(record::ParseRecordSource(record_));
    std::optional<double> recorded;
    // Reads the day totals straight from the record until both jobs are there. It then checks the
    // record's mean against 3.6 s and the window's cycle text against lround(3.6) = 4 s.
    ASSERT_TRUE(RunEventsUntil([&] {
        const auto day = record::DayTotals(source, std::chrono::system_clock::now());
        const auto* totals = std::get_if<record::GroupSummary>(&day);
        if (!totals || totals->served != 2) return false;
        recorded = totals->meanSeconds;
        return true;
    }, 8s));
    ASSERT_TRUE(recorded.has_value());
    EXPECT_NEAR(*recorded, 3.6, 0.01);
    EXPECT_EQ(Text("cycle").toStdString(), ElapsedText(std::chrono::seconds(std::lround(*recorded))));
}

TEST_F(WindowOverFakes, aTileShowsTheSlotsLabelAndGoesEmptyOnlyWhenAFinishedUnitIsTakenOff) {
    // No ports are plugged, so every tile here comes from direct SlotChanged calls.
    Open({});
    SlotView view;
    view.port = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0";
    view.label = "A1";
    view.unitId = kUnitId;
    view.step = "firmware";
    view.percent = 40;
    window_->SlotChanged(view);
    SlotView other = view;
    other.port = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.10:1.0";
    other.label = "A10";
    window_->SlotChanged(other);
    SlotView third = view;
    third.port = "ttyACM7";
    third.label.clear();
    window_->SlotChanged(third);
    Settle();
    // A given label is shown. A slot with an empty label shows its port. Tiles order by label:
    // "A1", "A10", "ttyACM7".
    EXPECT_EQ(Face(view.port).label, "A1");
    EXPECT_EQ(Face(third.port).label, "ttyACM7") << "a slot without a label shows its port";
    EXPECT_EQ(window_->TileLabels(), (std::vector<std::string>{"A1", "A10", "ttyACM7"}));

    // Finished and still on its port, then taken off: the slot is free.
    view.state = SlotState::Ok;
    view.detail = "firmware v2.42 → v2.43, configuração mantida";
    view.pull = true;
    window_->SlotChanged(view);
    Settle();
    EXPECT_EQ(Face(view.port).word, "OK");
    view.pull = false;
    window_->SlotChanged(view);
    Settle();
    EXPECT_EQ(Face(view.port).word, "VAZIO");
    EXPECT_EQ(Face(view.port).label, "A1");
    EXPECT_EQ(Text("done"), "1") << "a slot freed keeps its unit in the totals";

    // Lost on its road: never there after its end, its ERRO stays.
    other.state = SlotState::Failed;
    other.detail = "porta perdida";
    window_->SlotChanged(other);
    Settle();
    EXPECT_EQ(Face(other.port).word, "ERRO");
    EXPECT_EQ(Face(other.port).step, "porta perdida");

    // The next unit in the freed slot is a new one.
    window_->SlotRetired(view);
    SlotView next = view;
    next.state = SlotState::Working;
    next.pull = false;
    next.step = "identify";
    window_->SlotChanged(next);
    Settle();
    EXPECT_EQ(Face(view.port).word, "EM ANDAMENTO");
}

// The day line is built from the reader's summary: 38 of 40 is a 95 % yield, and 61.4 s rounds to
// "01:01". The reader runs off the test's thread, so the first text is awaited.
TEST_F(WindowOverFakes, theRecordBehindAndTheLinesTotalsOfTheDayAreShown) {
    record::GroupSummary day;
    day.day = "2026-12-13";
    day.served = 40;
    day.ok = 38;
    day.failed = 2;
    day.meanSeconds = 61.4;
    SetDay(day);
    Plug("ttyACM0", "plug-1");
    Open({"ttyACM0"});
    ASSERT_TRUE(RunEventsUntil([&] { return Text("dayTotals").contains("40 atendidas"); }, 5s)) << Text("dayTotals").toStdString();
    EXPECT_EQ(Text("dayTotals").toStdString(),
              "Hoje na linha (2026-12-13, todas as estações deste registro): 40 atendidas, 38 OK, 2 com erro, "
              "rendimento 95%, ciclo médio 01:01");
    // The record-behind label is hidden until RecordBehind reports a nonzero count with its
    // reason, and hidden again by a count of zero.
    const QLabel* behind = window_->findChild<QLabel*>("recordBehind");
    ASSERT_NE(behind, nullptr);
    EXPECT_FALSE(behind->isVisible());
    window_->RecordBehind(3, "servidor não responde");
    EXPECT_TRUE(behind->isVisible());
    EXPECT_EQ(behind->text().toStdString(), "registro atrasado: 3 linhas na fila local: servidor não responde");
    window_->RecordBehind(0, "");
    EXPECT_FALSE(behind->isVisible());

    // A unit's end is read again from the record, a moment later.
    ASSERT_TRUE(window_->StartServing());
    const int reads = dayReads_;
    day.served = 41;
    day.ok = 39;
    SetDay(day);
    children_.Last("ttyACM0")->Print(FakeUnit(kUnitId));
    children_.Last("ttyACM0")->Print(FakeResult("OK", "", kUnitId));
    children_.Last("ttyACM0")->Exit(0);
    ASSERT_TRUE(RunEventsUntil([&] { return Text("dayTotals").contains("41 atendidas"); }, 8s));
    EXPECT_GT(dayReads_, reads);

    // A record that cannot be read yet shows no figure.
    SetDay(std::nullopt);
    window_->StopServing();
    clock_.Advance();
    ASSERT_TRUE(RunEventsUntil([&] { return !window_->Serving() && Text("dayTotals") == "Hoje na linha: —"; }, 8s));
}

// The preparer's refusal reaches the box only after events are pumped. The reason is shown as
// given, with an OK button and the hand icon, and no child starts.
TEST_F(WindowOverFakes, aRecordThatCannotBeOpenedAtIniciarIsRefusedWithItsReasonAndNothingIsServed) {
    Plug("ttyACM0", "plug-1");
    refuseRecord_ = "registro: senha recusada pelo servidor";
    Open({"ttyACM0"});
    window_->StartServing();
    ASSERT_TRUE(RunEventsUntil([&] { return !boxes_.shown.empty(); }, 5s));
    EXPECT_EQ(boxes_.shown[0].text, "registro: senha recusada pelo servidor");
    EXPECT_EQ(boxes_.shown[0].flags, uint32_t{MB_OK | MB_ICONHAND});
    EXPECT_FALSE(window_->Serving());
    EXPECT_TRUE(window_->findChild<QPushButton*>("start")->isEnabled());
    EXPECT_TRUE(children_.started.empty());

    // With the refusal cleared, serving starts one child for the one plugged port.
    refuseRecord_.reset();
    ASSERT_TRUE(window_->StartServing());
    EXPECT_EQ(children_.started.size(), 1u);
    window_->StopServing();
    children_.onSignal = [](FakeStationChildren::Child& child, int) { child.Exit(1); };
    clock_.Advance();
    ASSERT_TRUE(RunEventsUntil([&] { return !window_->Serving(); }, 10s));
}

// The program itself: --window with the options of a run serves at once, as the terminal does;
// --window alone waits for Iniciar. Both stop on SIGTERM, leaving no child.
TEST_F(StationWindowTest, theProgramsWindowServesAtOnceWithTheOptionsOfARun) {
    const std::string port = Port("ttyS1", kOk);
    // Runs the built station program with the scripted child, a 50 ms poll and Qt's offscreen
    // platform. It waits for served for up to 10 s, then sends SIGTERM and waits for the exit. The
    // result is the exit code, or -1 if the program did not exit normally.
    const auto run = [&](const QStringList& args, std::function<bool()> served) {
        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEL_STATION_CHILD", QString::fromStdString(child_));
        env.insert("ORVEL_STATION_POLL_MS", "50");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        station.setProcessEnvironment(env);
        station.start(ORVEL_BINARY_DIR "/orvel-station", args);
        EXPECT_TRUE(station.waitForStarted(5000));
        Until(served, 10s);
        ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
        EXPECT_TRUE(station.waitForFinished(10000));
        return station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
    };
    // The returned predicate turns true once the given time has passed. It is used where nothing
    // observable should happen.
    const auto startedFor = [](std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        return [end] { return std::chrono::steady_clock::now() >= end; };
    };
    // Ended by SIGTERM: 128 + 15, as the terminal's station and OrvelTool's window say it.
    EXPECT_EQ(run({"--window"}, startedFor(1500ms)), kExitSignalBase + SIGTERM);
    // With --window alone nothing ran: the port's child left no ".args" file.
    EXPECT_FALSE(std::filesystem::exists(port + ".args")) << "nothing served before Iniciar";
    // With ports and a record given, serving starts without Iniciar. The wait lasts until the
    // record has an OK field.
    EXPECT_EQ(run({"--window", "--ports", QString::fromStdString(port), "--record", QString::fromStdString(record_)},
                  [&] { return ReadAll(record_).find(",OK,") != std::string::npos; }),
              kExitSignalBase + SIGTERM);
    // One run of the port's child and one OK line in the record.
    EXPECT_EQ(Runs(port), 1);
    EXPECT_EQ(RecordResults(), (std::vector<std::string>{"ttyS1 OK"}));
}

}  // namespace
}  // namespace orvel::station
