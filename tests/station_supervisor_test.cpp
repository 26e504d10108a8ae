// orvel-station's supervisor through its seams: the port list, the children and the clock
// are the test's, so swaps, restarts, silent ports, hung children and stop signals are
// played out exactly, in milliseconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <variant>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "history/unit_history.h"
#include "production_station/fake_station_seams.h"
#include "production_station/supervisor.h"
#include "record/record_keeper.h"
#include "record/record_source.h"
#include "sim/child_process.h"

namespace orvel::station {
namespace {

using namespace std::chrono_literals;
using Child = FakeStationChildren::Child;

// Drives the Supervisor through fakes, which lets swaps, restarts, silence bounds and stop signals
// be stepped exactly. FakeStationClock advances only when told, and FakeStationChildren records
// every child started on each port, lets the test print JSON event lines as that child and makes
// it exit. The port list is the fixture's own vector, read each time the supervisor polls. Each
// test plugs ports, calls Begin to start a RecordKeeper and the supervisor, feeds events built by
// the helpers and advances the clock. It then checks how many children each port got, what
// RecordingDisplay was told and what Records reads back from the CSV. Records drains the keeper's
// thread first, because lines reach the file from that thread.
constexpr const char* kPort = "ttyACM0";
constexpr const char* kFirstId = "4F52564C 53494D00 00000001";
constexpr const char* kSecondId = "4F52564C 53494D00 00000002";

// A child's first event names the plugging identity it opened, which the supervisor matches
// against the port list's identity.
std::string PortEvent(const std::string& identity) {
    return R"({"event":"port","identity":")" + identity + R"("})";
}
std::string UnitEvent(const std::string& id, const std::string& firmware) {
    return R"({"event":"unit","unit_id":")" + id + R"(","hardware":4,"firmware":")" + firmware + R"("})";
}
std::string StepEvent(const std::string& step) { return R"({"event":"step","step":")" + step + R"("})"; }
// The hardware field is "4" only when an id is given, and firmware and check values stay blank.
// Setting opened to false marks a port the child could not open, as the in-use and permission
// cases use it.
std::string ResultEvent(const std::string& result, const std::string& reason, const std::string& id = "",
                        bool opened = true) {
    return R"({"event":"result","result":")" + result + R"(","reason":")" + reason + R"(","unit_id":")" + id +
           R"(","hardware":")" + (id.empty() ? "" : "4") + R"(","firmware_before":"","firmware_after":"",)" +
           R"("configuration":"none","config_xor8":"","config_sum32":"","opened":)" + (opened ? "true" : "false") +
           "}";
}

// A unit served to the end on `child`.
void ServeOk(Child& child, const std::string& identity, const std::string& id) {
    child.Print(PortEvent(identity));
    child.Print(UnitEvent(id, "2.43"));
    child.Print(StepEvent("read"));
    child.Print(ResultEvent("OK", "", id));
    child.Exit(0);
}

// Captures every display callback in the order it arrives, so tests can count the calls and
// inspect each view. Now exposes the base class's Picture, the current view of every slot.
class RecordingDisplay : public StationDisplay {
public:
    std::vector<SlotView> changed;
    std::vector<std::pair<std::string, std::string>> lines;  // port, text
    std::vector<SlotView> retired;
    std::vector<std::pair<std::string, std::string>> notes;
    std::optional<StationPicture> last;

    void SlotChanged(const SlotView& slot) override { changed.push_back(slot); }
    void SlotLine(const SlotView& slot, const std::string& text) override { lines.emplace_back(slot.port, text); }
    void SlotRetired(const SlotView& previous) override { retired.push_back(previous); }
    void Note(const std::string& port, const std::string& text) override { notes.emplace_back(port, text); }
    void Finished(const StationPicture& picture) override { last = picture; }
    StationPicture Now() const { return Picture(); }
};

class Supervised : public ::testing::Test {
protected:
    FakeStationClock clock;
    // children takes clock, so clock has to be declared above it to be constructed first.
    FakeStationChildren children{clock};
    // The supervisor's port callback returns a copy of this vector on each poll, so tests change
    // what is plugged by editing it.
    std::vector<WatchedPort> ports;
    // Each entry pairs a socket name with its label. The list is copied into the settings in
    // Begin, so it must be set before Begin is called.
    std::vector<MappedSlot> mapped;
    sim::TempDir dir{"orvel-supervisor-test"};
    // Tests reassign this path before a new Begin to give a run a record of its own.
    std::string record = dir.File("record.csv");
    RecordingDisplay display;
    std::unique_ptr<record::RecordKeeper> keeper;
    std::unique_ptr<Supervisor> supervisor;
    // Set with the exit code when the supervisor emits Finished; tests reset it between runs.
    std::optional<int> finished;

    void Begin(bool once = false) {
        SupervisorSettings settings;
        settings.childProgram = "OrvelTool";
        // ASSERT in a void method only returns from Begin, so a bad record path leaves supervisor
        // unset and the test fails there.
        auto source = record::ParseRecordSource(record);
        ASSERT_TRUE(std::holds_alternative<record::RecordSource>(source));
        auto started = record::RecordKeeper::Start(std::get<record::RecordSource>(source), dir.Path().string(), {});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<record::RecordKeeper>>(started))
            << std::get<std::string>(started);
        keeper = std::move(std::get<std::unique_ptr<record::RecordKeeper>>(started));
        settings.record = keeper.get();
        settings.once = once;
        settings.mappedSlots = mapped;
        // The callback captures this and returns ports by value, so later edits to ports are seen
        // on the next poll.
        supervisor = std::make_unique<Supervisor>([this] { return ports; }, settings, clock, children.Starter());
        // The display and the Finished connection are attached before Start, because Start starts
        // the first children at once and the tests assert on them right after Begin.
        supervisor->AddDisplay(display);
        QObject::connect(supervisor.get(), &Supervisor::Finished, [this](int code) { finished = code; });
        supervisor->Start();
    }
    // The run ends after the record keeper's thread had its last try at the waiting lines.
    bool AwaitFinished() {
        // Up to 500 rounds of 10 ms event processing plus a 2 ms sleep gives the run about six
        // seconds to deliver Finished.
        for (int i = 0; i < 500 && !finished; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!finished) QThread::msleep(2);
        }
        return finished.has_value();
    }
    void Plug(const std::string& identity, bool named = true, const std::string& name = kPort) {
        // Any entry with the same name is replaced. Re-plugging a port with a new identity is
        // therefore a swap seen by the next poll, without the port ever leaving the list.
        std::erase_if(ports, [&](const WatchedPort& p) { return p.name == name; });
        // The fifth field is the path the child opens and the sixth the device named in slot
        // records, as the slot tests show. Both are empty here.
        ports.push_back({name, identity, named, "", "", ""});
    }
    void Unplug(const std::string& name = kPort) {
        std::erase_if(ports, [&](const WatchedPort& p) { return p.name == name; });
    }
    // Last is the newest child started on the port; Started counts every child the port has had
    // since the fixture was built.
    std::shared_ptr<Child> Last(const std::string& name = kPort) { return children.Last(name); }
    size_t Started(const std::string& name = kPort) { return children.Of(name).size(); }

    // The record's lines after the header, as (port, unit id, result, reason), once the
    // keeper's thread has handed every line of this run to the file.
    std::vector<std::vector<std::string>> Records() const {
        if (keeper) {
            bool drained = false;
            // Drain's callback sets drained, and the loop below runs events until it fires or
            // about six seconds pass.
            keeper->Drain([&drained] { drained = true; });
            for (int i = 0; i < 500 && !drained; ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (!drained) QThread::msleep(2);
            }
            EXPECT_TRUE(drained);
        }
        std::vector<std::vector<std::string>> rows;
        std::ifstream file(record);
        std::string line;
        std::getline(file, line);  // the header
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
            // This restores the empty last field that getline drops, so a row with an empty reason
            // still has 11 fields.
            if (line.back() == ',') fields.emplace_back();
            EXPECT_EQ(fields.size(), 11u) << line;
            // Only port, unit id, result and reason are kept; rows with the wrong field count fail
            // the test and are dropped.
            if (fields.size() == 11u) rows.push_back({fields[1], fields[2], fields[9], fields[10]});
        }
        return rows;
    }
    using Row = std::vector<std::string>;
};

// ------------------------------------------------------------------ one plugging, one service

TEST_F(Supervised, aUnitSwappedInWhileTheFirstIsServedIsServedWhenTheFirstEnds) {
    Plug("plug-1");
    Begin();
    ASSERT_EQ(Started(), 1u);
    Last()->Print(PortEvent("plug-1"));
    Last()->Print(UnitEvent(kFirstId, "2.42"));
    Last()->Print(StepEvent("firmware"));
    // The operator pulls the unit and puts another on the same port; the child is still on it.
    Plug("plug-2");
    // The poll sees the new identity, but the port's child has not exited, so no second child may
    // start.
    clock.Advance(1s);
    EXPECT_EQ(Started(), 1u) << "one child per port at a time";
    Last()->Print(ResultEvent("ERRO", "porta perdida", kFirstId));
    Last()->Exit(1);
    // The new child starts inside Exit, with no clock advance, once the port has no child.
    ASSERT_EQ(Started(), 2u) << "the unit put in is served as soon as the port is free";
    ServeOk(*Last(), "plug-2", kSecondId);
    clock.Advance(10s);
    EXPECT_EQ(Started(), 2u);
    EXPECT_EQ(Records(), (std::vector<Row>{{kPort, kFirstId, "ERRO", "porta perdida"}, {kPort, kSecondId, "OK", ""}}));
    // The first unit's view is retired before the second's starts. It is retired as Failed and
    // without pull, because another unit is on the port now.
    ASSERT_EQ(display.retired.size(), 1u) << "the first unit's line is kept above before the second's starts";
    EXPECT_EQ(display.retired[0].state, SlotState::Failed);
    EXPECT_FALSE(display.retired[0].pull) << "its unit is no longer the one on the port";
}

TEST_F(Supervised, aPortGoneAndBackWhileItsChildRunsIsAnotherPluggingServedAfterIt) {
    Plug("plug-1");
    Begin();
    Last()->Print(PortEvent("plug-1"));
    Last()->Print(UnitEvent(kFirstId, "2.42"));
    // The port leaves the list and comes back with a new identity while the first child still
    // runs, so the new plugging waits for it to end.
    Unplug();
    clock.Advance(1s);
    Plug("plug-2");
    clock.Advance(1s);
    EXPECT_EQ(Started(), 1u);
    Last()->Print(ResultEvent("ERRO", "porta perdida", kFirstId));
    Last()->Exit(1);
    ASSERT_EQ(Started(), 2u);
    ServeOk(*Last(), "plug-2", kFirstId);
    clock.Advance(10s);
    EXPECT_EQ(Started(), 2u);
    // Even with the same unit id, the second plugging gets its own record line.
    EXPECT_EQ(Records(), (std::vector<Row>{{kPort, kFirstId, "ERRO", "porta perdida"}, {kPort, kFirstId, "OK", ""}}));
}

TEST_F(Supervised, aUnitSwappedBetweenTwoPollsIsServedAndADoneOneStaysDone) {
    Plug("plug-1");
    Begin();
    ServeOk(*Last(), "plug-1", kFirstId);
    clock.Advance(5s);
    // After OK, five seconds of polls start nothing more, because the identity is unchanged.
    EXPECT_EQ(Started(), 1u) << "a served unit is left alone";
    ASSERT_TRUE(display.Now().views.size() == 1 && display.Now().views[0].pull) << "its line says to take it off";
    // Pulled and replaced between two looks: the port never left the list.
    Plug("plug-2");
    clock.Advance(1s);
    ASSERT_EQ(Started(), 2u);
    ServeOk(*Last(), "plug-2", kSecondId);
    EXPECT_EQ(Records(), (std::vector<Row>{{kPort, kFirstId, "OK", ""}, {kPort, kSecondId, "OK", ""}}));
}

TEST_F(Supervised, aUnitWhosePortGoesAndComesBackDuringItsOwnRestartIsServedOnce) {
    Plug("plug-1");
    Begin();
    Child& child = *Last();
    child.Print(PortEvent("plug-1"));
    child.Print(UnitEvent(kFirstId, "2.42"));
    child.Print(StepEvent("firmware"));
    child.Print(StepEvent("identify"));
    // The unit restarts: its port vanishes and a new one appears.
    Unplug();
    clock.Advance(1s);
    Plug("plug-2");
    clock.Advance(1s);
    // The child opened it again and found the same unit there.
    child.Print(PortEvent("plug-2"));
    child.Print(UnitEvent(kFirstId, "2.43"));
    child.Print(StepEvent("read"));
    child.Print(ResultEvent("OK", "", kFirstId));
    child.Exit(0);
    clock.Advance(30s);
    EXPECT_EQ(Started(), 1u) << "the restarted unit is not served a second time";
    EXPECT_EQ(Records(), (std::vector<Row>{{kPort, kFirstId, "OK", ""}}));
    ASSERT_EQ(display.Now().views.size(), 1u);
    EXPECT_TRUE(display.Now().views[0].pull);
}

// ------------------------------------------------------------------ the bench's slots

TEST_F(Supervised, withAMapOnlyItsSlotsAreServedEachByItsLabelAndAnEmptyOneIsShownEmpty) {
    // The map lists A2 before A1, which fixes the order of the views. The ttyACM7 entry is on no
    // slot and must be ignored.
    mapped = {{"pci-b", "A2"}, {"pci-a", "A1"}};
    ports.push_back({"pci-a", "plug-1", true, "", "/by-path/pci-a", "ttyACM3"});
    ports.push_back({"ttyACM7", "plug-x", false, "", "", "ttyACM7"});  // on no slot of the map
    Begin();
    ASSERT_EQ(children.started.size(), 1u) << "the map's slots alone are watched";
    Child& child = *children.started[0];
    EXPECT_EQ(child.Port(), "/by-path/pci-a") << "the child opens the slot's stable name";
    // The empty slot is told of at once, and shown in the map's order.
    EXPECT_TRUE(std::any_of(display.changed.begin(), display.changed.end(), [](const SlotView& v) {
        return v.label == "A2" && v.state == SlotState::Empty;
    }));
    StationPicture picture = display.Now();
    ASSERT_EQ(picture.views.size(), 2u);
    EXPECT_EQ(picture.views[0].label, "A2");
    EXPECT_EQ(picture.views[0].state, SlotState::Empty);
    EXPECT_EQ(picture.views[1].label, "A1");
    EXPECT_EQ(picture.views[1].state, SlotState::Working);
    // Only the working slot counts as running; the empty slot is shown without being in progress.
    EXPECT_EQ(picture.running, 1) << "an empty slot is not a unit in progress";
    ServeOk(child, "plug-1", kFirstId);
    picture = display.Now();
    EXPECT_EQ(picture.views[1].label, "A1");
    EXPECT_EQ(picture.views[1].state, SlotState::Ok);
    EXPECT_TRUE(picture.views[1].pull);
    EXPECT_TRUE(std::all_of(display.changed.begin(), display.changed.end(),
                            [](const SlotView& v) { return !v.label.empty(); }));
    // The record's port is the slot label followed by the entry's sixth field.
    EXPECT_EQ(Records(), (std::vector<Row>{{"A1 ttyACM3", kFirstId, "OK", ""}}));
}

TEST_F(Supervised, aUnitThatComesBackOnAnotherDeviceAfterItsRestartIsFinishedInItsSlotOnce) {
    // Its stable name vanishes and comes back, or is pointed at the new device at once.
    for (const bool vanishes : {true, false}) {
        SCOPED_TRACE(vanishes ? "the name vanishes first" : "the name is repointed");
        ports.clear();
        // Each pass gets its own record file, and Begin builds a new keeper and supervisor on it.
        record = dir.File(vanishes ? "record-vanishes.csv" : "record-repointed.csv");
        mapped = {{"pci-a", "A1"}};
        ports.push_back({"pci-a", "plug-1", true, "", "/by-path/pci-a", "ttyACM3"});
        // Children from the previous pass stay in started, so counts are taken relative to this.
        const size_t before = children.started.size();
        Begin();
        ASSERT_EQ(children.started.size(), before + 1);
        Child& child = *children.started.back();
        EXPECT_EQ(child.Port(), "/by-path/pci-a");
        child.Print(PortEvent("plug-1"));
        child.Print(UnitEvent(kFirstId, "2.42"));
        child.Print(StepEvent("firmware"));
        child.Print(StepEvent("identify"));
        if (vanishes) {
            ports.clear();
            clock.Advance(1s);
        }
        // ttyACM3 is still held by the child: the unit comes back as ttyACM4.
        ports = {{"pci-a", "plug-2", true, "", "/by-path/pci-a", "ttyACM4"}};
        clock.Advance(1s);
        child.Print(PortEvent("plug-2"));
        child.Print(UnitEvent(kFirstId, "2.43"));
        child.Print(StepEvent("read"));
        child.Print(ResultEvent("OK", "", kFirstId));
        child.Exit(0);
        clock.Advance(30s);
        EXPECT_EQ(children.started.size(), before + 1) << "the restarted unit is not served a second time";
        const StationPicture picture = display.Now();
        ASSERT_EQ(picture.views.size(), 1u);
        EXPECT_EQ(picture.views[0].label, "A1");
        EXPECT_EQ(picture.views[0].state, SlotState::Ok);
        EXPECT_TRUE(picture.views[0].pull);
        // The run is stopped and awaited before reading the record. The supervisor is reset before
        // the keeper because its settings hold the keeper's raw pointer.
        supervisor->Stop();
        ASSERT_TRUE(AwaitFinished());
        EXPECT_EQ(Records(), (std::vector<Row>{{"A1 ttyACM4", kFirstId, "OK", ""}}));
        supervisor.reset();
        keeper.reset();
        finished.reset();
    }
}

TEST_F(Supervised, aPluggingTheChildDidNotHoldIsServedEvenAfterAnOk) {
    // The child reported the plugging it opened; another one is there when it ends.
    Plug("plug-1");
    Begin();
    Last()->Print(PortEvent("plug-1"));
    // The port is swapped after the child reported "plug-1", so the OK belongs to "plug-1" and
    // "plug-2" is still unserved.
    Plug("plug-2");
    clock.Advance(1s);
    ServeOk(*Last(), "plug-1", kFirstId);
    ASSERT_EQ(Started(), 2u);
    ServeOk(*Last(), "plug-2", kSecondId);
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(Supervised, withOnceAUnitSwappedInMidRunIsServedBeforeTheRunEnds) {
    Plug("plug-1");
    Begin(/*once=*/true);
    Last()->Print(UnitEvent(kFirstId, "2.42"));
    Plug("plug-2");
    Last()->Print(ResultEvent("ERRO", "porta perdida", kFirstId));
    Last()->Exit(1);
    // With once, the run does not end while a swapped-in unit still waits for its turn.
    EXPECT_FALSE(finished);
    ASSERT_EQ(Started(), 2u);
    ServeOk(*Last(), "plug-2", kSecondId);
    ASSERT_TRUE(AwaitFinished());
    // kExitFailed is the final code because the first unit ended in ERRO, though the second ended
    // OK.
    EXPECT_EQ(*finished, kExitFailed);
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(Supervised, aUnitLostOnItsRoadIsNeverShownAsOneToTakeOff) {
    // Its cable pulled mid-firmware, after the last poll: the child finds out first.
    Plug("plug-1");
    Begin();
    Last()->Print(PortEvent("plug-1"));
    Last()->Print(UnitEvent(kFirstId, "2.42"));
    Last()->Print(StepEvent("firmware"));
    // The port leaves the list before the result, so every finished view must come without pull.
    Unplug();
    Last()->Print(ResultEvent("ERRO", "porta perdida", kFirstId));
    Last()->Exit(1);
    clock.Advance(5s);
    size_t finishedViews = 0;
    for (const SlotView& view : display.changed) {
        if (!view.Finished()) continue;
        ++finishedViews;
        EXPECT_FALSE(view.pull) << "a display told \"retire\" for a unit that is not there";
    }
    EXPECT_GE(finishedViews, 1u);
    ASSERT_EQ(display.Now().views.size(), 1u);
    EXPECT_EQ(display.Now().views[0].state, SlotState::Failed) << "its ERRO stays shown";
}

TEST_F(Supervised, aStoppedRunServesAgainWithTheNextSettingsLeavingFinishedUnitsOnTheirPorts) {
    Plug("plug-1", true, "ttyACM0");
    Plug("plug-2", true, "ttyACM1");
    Plug("plug-3", true, "ttyACM2");
    Begin();
    ServeOk(*Last("ttyACM0"), "plug-1", kFirstId);
    Last("ttyACM1")->Print(UnitEvent(kSecondId, "2.42"));
    Last("ttyACM2")->Print(ResultEvent("NONE", "nenhuma resposta"));
    Last("ttyACM2")->Exit(3);
    // The hook makes each signalled child answer the stop with an interrupted ERRO and exit.
    children.onSignal = [](Child& child, int) {
        child.Print(ResultEvent("ERRO", "interrompido", kSecondId));
        child.Exit(1);
    };
    supervisor->Stop();
    clock.Advance();
    ASSERT_TRUE(AwaitFinished());
    // Once Finished has fired, the supervisor no longer serves and accepts new settings.
    EXPECT_FALSE(supervisor->Serving());
    children.onSignal = nullptr;

    // The next run, with another record and a profile.
    const std::string first = record;
    record = dir.File("second.csv");
    auto source = record::ParseRecordSource(record);
    auto started = record::RecordKeeper::Start(std::get<record::RecordSource>(source), dir.Path().string(), {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<record::RecordKeeper>>(started));
    auto second = std::move(std::get<std::unique_ptr<record::RecordKeeper>>(started));
    SupervisorSettings settings;
    settings.childProgram = "OrvelTool";
    // childOptions are passed on to every child of the next run, as the check on ttyACM1's
    // arguments shows.
    settings.childOptions << "--profile" << "/p/frota.orvcfg";
    settings.record = second.get();
    supervisor->SetSettings(settings);
    finished.reset();
    supervisor->Start();
    EXPECT_TRUE(supervisor->Serving());
    // Only ttyACM0 ended OK and still holds the same plugging, so it alone is skipped.
    EXPECT_EQ(Started("ttyACM0"), 1u) << "a unit done and still on its port is not served again";
    ASSERT_EQ(Started("ttyACM1"), 2u) << "the unit the stop interrupted is served anew";
    ASSERT_EQ(Started("ttyACM2"), 2u) << "a named port where no unit answered is tried anew";
    EXPECT_TRUE(Last("ttyACM1")->arguments.contains("--profile"));
    // Settings given while serving are not taken.
    supervisor->SetSettings(SupervisorSettings{});
    ServeOk(*Last("ttyACM1"), "plug-2", kSecondId);
    Last("ttyACM2")->Print(ResultEvent("NONE", "nenhuma resposta"));
    Last("ttyACM2")->Exit(3);
    supervisor->Stop();
    clock.Advance();
    ASSERT_TRUE(AwaitFinished());
    // Records drains keeper, so the second run's keeper is moved in before reading its file.
    keeper = std::move(second);
    EXPECT_EQ(Records(), (std::vector<Row>{{"ttyACM1", kSecondId, "OK", ""}, {"ttyACM2", "", "SEM UNIDADE", "nenhuma unidade respondeu"}}));
    record = first;
    // The first record holds ttyACM0's OK, ttyACM1's interrupted ERRO and ttyACM2's no-unit line:
    // three rows.
    EXPECT_EQ(Records().size(), 3u) << "the first run's lines stay in its own record";
}

// ------------------------------------------------------------------ ports where no unit answers

TEST_F(Supervised, aNamedPortWhereNoUnitAnswersIsSaidOnceOnScreenAndInTheRecordAndNeverAFailure) {
    Plug("plug-1");
    Begin();
    Last()->Print(StepEvent("identify"));
    Last()->Print(ResultEvent("NONE", "sem resposta"));
    Last()->Exit(3);
    // A NONE result on a named port counts as no unit, never as a failure.
    EXPECT_EQ(supervisor->Failed(), 0);
    EXPECT_EQ(supervisor->NoUnit(), 1);
    EXPECT_EQ(Records(), (std::vector<Row>{{kPort, "", kNoUnitResult, kNoUnitText}}));
    ASSERT_EQ(display.Now().views.size(), 1u);
    EXPECT_EQ(display.Now().views[0].state, SlotState::NoUnit);
    EXPECT_EQ(display.Now().views[0].detail, kNoUnitText);
    EXPECT_FALSE(display.Now().views[0].pull);

    // Tried again later, quietly: the line stays as it is and the record gets nothing more.
    const size_t lines = display.lines.size();
    // Five seconds later the port with no unit is tried again.
    clock.Advance(5s);
    ASSERT_EQ(Started(), 2u);
    Last()->Print(StepEvent("identify"));
    Last()->Print(R"({"event":"log","text":"Conexão aberta..."})");
    Last()->Print(ResultEvent("NONE", "sem resposta"));
    Last()->Exit(3);
    EXPECT_EQ(display.lines.size(), lines);
    ASSERT_EQ(display.Now().views.size(), 1u);
    EXPECT_EQ(display.Now().views[0].state, SlotState::NoUnit);
    EXPECT_EQ(Records().size(), 1u);

    // A unit that answers at last is served, with its own line.
    clock.Advance(5s);
    ASSERT_EQ(Started(), 3u);
    Last()->Print(StepEvent("identify"));
    Last()->Print(R"({"event":"log","text":"Conexão aberta..."})");
    ServeOk(*Last(), "plug-1", kFirstId);
    EXPECT_EQ(Records().size(), 2u);
    // The no-unit view is retired only when a unit answers, so the quiet retries in between do not
    // retire it.
    ASSERT_EQ(display.retired.size(), 1u);
    EXPECT_EQ(display.retired[0].state, SlotState::NoUnit);
    // The first line shown for the answering child is "identificando", released only once the unit
    // answered.
    EXPECT_EQ(display.lines[lines], std::make_pair(std::string(kPort), std::string("identificando")))
        << "the lines held while nobody answered come once a unit does";
}

TEST_F(Supervised, withOnceANamedPortWithoutAUnitEndsTheRunWithItsOwnStatus) {
    Plug("plug-1", true, "ttyACM0");
    Plug("plug-9", true, "ttyACM1");
    Begin(/*once=*/true);
    // ttyACM1 is served first, which makes ttyACM0's no-unit line the second record row.
    ServeOk(*Last("ttyACM1"), "plug-9", kSecondId);
    // What the child says when its port would not open is said too.
    Last("ttyACM0")->Print(ResultEvent("NONE", "A porta ttyACM0 está em uso por outro programa.", "", false));
    Last("ttyACM0")->Exit(3);
    ASSERT_TRUE(AwaitFinished());
    // One port with no unit decides the run's code, even though the other port ended OK.
    EXPECT_EQ(*finished, kExitNoUnit);
    EXPECT_EQ(Records()[1],
              (Row{"ttyACM0", "", kNoUnitResult,
                   std::string(kNoUnitText) + ": A porta ttyACM0 está em uso por outro programa."}));
    EXPECT_EQ(display.last->noUnit, 1);
}

TEST_F(Supervised, aPortOfTheWholeListWithNothingOnItStaysQuietAndOneThatWillNotOpenIsANoteOnce) {
    Plug("plug-1", /*named=*/false, "ttyUSB0");
    Plug("plug-5", /*named=*/false, "ttyS0");
    Begin();
    Last("ttyUSB0")->Print(StepEvent("identify"));
    Last("ttyUSB0")->Print(ResultEvent("NONE", "sem resposta"));
    Last("ttyUSB0")->Exit(3);
    // Each attempt's child fails to open ttyS0, then five seconds pass and a new child is started.
    // That gives 1 + 3 = 4 children.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Last("ttyS0")->Print(StepEvent("identify"));
        Last("ttyS0")->Print(ResultEvent("NONE", "Sem permissão para abrir a porta ttyS0.", "", false));
        Last("ttyS0")->Exit(3);
        clock.Advance(5s);
    }
    EXPECT_EQ(Started("ttyS0"), 4u) << "tried again, in case it becomes a unit's";
    // On unnamed ports a port with no unit never reaches the screen. The only output is one note
    // for the port that would not open, however many attempts repeat it.
    EXPECT_TRUE(display.changed.empty());
    EXPECT_TRUE(display.lines.empty());
    EXPECT_TRUE(display.Now().views.empty());
    EXPECT_EQ(display.notes, (std::vector<std::pair<std::string, std::string>>{
                                 {"ttyS0", "Sem permissão para abrir a porta ttyS0."}}));
    // The record file is never created when no line is written.
    EXPECT_FALSE(std::ifstream(record).good()) << "nothing recorded";
    EXPECT_EQ(supervisor->ExitCode(), kExitOk);
}

TEST_F(Supervised, aUnitOnAPortOfTheWholeListShowsOnceItAnswers) {
    Plug("plug-1", /*named=*/false);
    Begin();
    Last()->Print(StepEvent("identify"));
    Last()->Print(R"({"event":"log","text":"Conexão aberta..."})");
    // An unnamed port stays off the display through identify and log events, until a unit event
    // names a unit.
    EXPECT_TRUE(display.Now().views.empty());
    Last()->Print(UnitEvent(kFirstId, "2.43"));
    ASSERT_EQ(display.Now().views.size(), 1u);
    EXPECT_EQ(display.Now().views[0].unitId, kFirstId);
    EXPECT_EQ(display.lines.front().second, "identificando");
    EXPECT_EQ(display.Now().running, 1);
}

TEST_F(Supervised, aUnitInOperationModeOnAPortOfTheWholeListIsShownAndRecorded) {
    // It answers without an identifier.
    Plug("plug-1", /*named=*/false);
    Begin(/*once=*/true);
    Last()->Print(R"({"event":"log","text":"O Orvel foi detectado em modo de operação!"})");
    // A result with no unit id is still shown and recorded on an unnamed port, because it is an
    // ERRO and not NONE.
    Last()->Print(ResultEvent("ERRO", "O Orvel foi detectado em modo de operação!"));
    Last()->Exit(1);
    ASSERT_TRUE(AwaitFinished());
    EXPECT_EQ(*finished, kExitFailed);
    EXPECT_EQ(Records(), (std::vector<Row>{{kPort, "", "ERRO", "O Orvel foi detectado em modo de operação!"}}));
    ASSERT_EQ(display.Now().views.size(), 1u);
    EXPECT_EQ(display.Now().views[0].state, SlotState::Failed);
}

// ------------------------------------------------------------------ bounds and stopping

TEST_F(Supervised, aChildThatHangsBeforeItPrintsAnythingIsEndedByTheSilenceBound) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        children.started.clear();
        display.notes.clear();
        // Each pass removes the record file so that it starts with no lines, and Begin makes a new
        // keeper on it.
        std::remove(record.c_str());
        ports.clear();
        Plug("plug-1", named);
        Begin(/*once=*/true);
        // Right at the bound nothing has been sent, and one more millisecond brings SIGKILL, so
        // the bound is exactly 90 s.
        clock.Advance(89999ms);
        EXPECT_TRUE(Last()->received.empty());
        clock.Advance(1ms);
        EXPECT_EQ(Last()->received, std::vector<int>{SIGKILL});
        clock.Advance();
        ASSERT_TRUE(AwaitFinished());
        const std::string why = "sem resposta do processo da unidade por 90 s";
        if (named) {
            // A named port gets an ERRO line with the bound's reason, though the child printed
            // nothing.
            EXPECT_EQ(Records(), (std::vector<Row>{{kPort, "", "ERRO", why}}));
        } else {
            // No unit was seen on a port nobody named: the operator is told, no unit failed.
            EXPECT_EQ(display.notes, (std::vector<std::pair<std::string, std::string>>{{kPort, why}}));
            // On an unnamed port no unit was seen, so it is a note only, and the run still ends
            // with kExitOk.
            EXPECT_EQ(*finished, kExitOk);
        }
        finished.reset();
        supervisor.reset();
    }
}

TEST_F(Supervised, aStopAsksEveryChildToEndAndASecondOneEndsThemAtOnce) {
    Plug("plug-1", true, "ttyACM0");
    Plug("plug-2", true, "ttyACM1");
    Begin();
    for (const char* port : {"ttyACM0", "ttyACM1"}) {
        Last(port)->Print(UnitEvent(kFirstId, "2.42"));
        Last(port)->Print(StepEvent("firmware"));
    }
    supervisor->Interrupt(SIGINT);
    // The first stop sends SIGTERM to each child and nothing more.
    for (const char* port : {"ttyACM0", "ttyACM1"}) EXPECT_EQ(Last(port)->received, std::vector<int>{SIGTERM});
    clock.Advance(100ms);
    EXPECT_EQ(children.Running(), 2) << "they have the grace to end by themselves";
    // The second stop sends SIGKILL at once, 100 ms in, well before the grace ends.
    supervisor->Interrupt(SIGINT);
    for (const char* port : {"ttyACM0", "ttyACM1"})
        EXPECT_EQ(Last(port)->received, (std::vector<int>{SIGTERM, SIGKILL})) << "long before the grace";
    clock.Advance();
    EXPECT_EQ(children.Running(), 0);
    ASSERT_TRUE(AwaitFinished());
    // 130 is 128 plus SIGINT's number 2.
    EXPECT_EQ(*finished, 130);
    EXPECT_EQ(Records().size(), 2u);
    // No child printed a result, yet each unit that had answered gets an ERRO line.
    for (const Row& row : Records()) EXPECT_EQ(row[2], "ERRO");
}

TEST_F(Supervised, aStopKillsTheChildrenThatIgnoreItAfterTheGrace) {
    Plug("plug-1");
    Begin();
    Last()->Print(UnitEvent(kFirstId, "2.42"));
    supervisor->Interrupt(SIGTERM);
    // The grace is 5 s: at 4999 ms only SIGTERM has been sent, and at 5000 ms SIGKILL follows.
    clock.Advance(4999ms);
    EXPECT_EQ(Last()->received, std::vector<int>{SIGTERM});
    clock.Advance(1ms);
    EXPECT_EQ(Last()->received, (std::vector<int>{SIGTERM, SIGKILL}));
    clock.Advance();
    ASSERT_TRUE(AwaitFinished());
    EXPECT_EQ(*finished, 143);
    // The "interrompido" reason is recorded even though the child printed no result.
    EXPECT_EQ(Records(), (std::vector<Row>{{kPort, kFirstId, "ERRO", "interrompido"}}));
}

TEST_F(Supervised, anInterruptedRunEndsWith128AndTheSignalWhateverTheUnitsDid) {
    struct Case {
        int signal;
        int status;
        bool unitOk;
    };
    // Each case gives the signal, the expected status 128 plus the signal, and whether one unit
    // ended OK first.
    for (const Case c : {Case{SIGINT, 130, true}, Case{SIGTERM, 143, true}, Case{SIGTERM, 143, false}}) {
        SCOPED_TRACE(c.signal);
        children.started.clear();
        finished.reset();
        ports.clear();
        // A record of its own for each run, kept by a keeper of its own.
        supervisor.reset();
        keeper.reset();
        record = dir.File("record-" + std::to_string(c.signal) + (c.unitOk ? "-ok" : "") + ".csv");
        Plug("plug-1", true, "ttyACM0");
        Plug("plug-2", true, "ttyACM1");
        Begin(/*once=*/true);
        if (c.unitOk) ServeOk(*Last("ttyACM0"), "plug-1", kFirstId);
        // A child told to stop before its unit answered: nothing to record of it.
        children.onSignal = [](Child& child, int) {
            child.Print(ResultEvent("ERRO", "interrompido"));
            child.Exit(1);
        };
        Last("ttyACM1")->Print(StepEvent("identify"));
        supervisor->Interrupt(c.signal);
        clock.Advance();
        ASSERT_TRUE(AwaitFinished());
        EXPECT_EQ(*finished, c.status);
        // Only the unit that ended OK is recorded; the interrupted child had identified no unit.
        EXPECT_EQ(Records().size(), c.unitOk ? 1u : 0u);
        children.onSignal = nullptr;
        supervisor.reset();
    }
}

TEST_F(Supervised, aUnitThatAnswersNothingWithinTheChildsBoundEndsAsNoUnitNotAsAFailure) {
    // The child's own bound on identification: NONE, exit status 3.
    Plug("plug-1");
    Begin(/*once=*/true);
    Last()->Print(StepEvent("identify"));
    Last()->Print(ResultEvent("NONE", "sem resposta"));
    // Exit status 3 with NONE is the child's own bound on identification; it ends the run with
    // kExitNoUnit and zero failures.
    Last()->Exit(3);
    ASSERT_TRUE(AwaitFinished());
    EXPECT_EQ(*finished, kExitNoUnit);
    EXPECT_EQ(supervisor->Failed(), 0);
    EXPECT_EQ(display.last->failed, 0);
}

}  // namespace
}  // namespace orvel::station
