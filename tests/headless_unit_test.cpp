// The windowless road on a scripted port: the paths a simulator cannot play (a device that
// is no pseudo-terminal, a unit that never comes back, a history folder that cannot be
// written), decided by the same window handlers the station's children run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/port_texts.h"
#include "config/config_image.h"
#include "device/info_record.h"
#include "headless/headless_road.h"
#include "history/unit_history.h"
#include "link/firmware/firmware_image.h"
#include "link/frame.h"
#include "platform/fake_platform.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Start of the fake unit's configuration memory in its address space: InfoRecord announces it, and
// the read handler subtracts it to index unitMemory, so a read at 0x1010 returns bytes from
// unitMemory[0x10] on.
constexpr uint32_t kConfigBase = 0x1000;
constexpr auto kBound = 10s;  // no case comes near it; it only keeps a broken one from hanging

// Every frame the fake unit sends is built by BuildFrameFrom with the same first argument, 0x12,
// so tests only choose the command and payload.
Bytes UnitFrame(uint8_t command, const Bytes& payload) { return BuildFrameFrom(0x12, command, payload); }

// Writes v big-endian from index `at`: i = 0 takes bits 31..24, so 0x1000 becomes 00 00 10 00; `b`
// must already hold at + 4 bytes.
void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Builds an info frame from a payload of kInfoRecordBytes filled with 0x20, with fields at fixed
// offsets. The results print the unit's identity as the word at 9, then the word at 5, then
// lastIdWord (see the expected "4F52564C 53494D00 00000001"), so passing 7 here makes a different
// unit. Major and minor at 39 and 40 become the version, 2 and 42 giving "v2.42".
Bytes InfoRecord(uint8_t major, uint8_t minor, uint32_t lastIdWord = 1) {
    Bytes p(kInfoRecordBytes, 0x20);
    p[0] = 1;
    PutBe32(p, 1, lastIdWord);
    PutBe32(p, 5, 0x53494D00);
    PutBe32(p, 9, 0x4F52564C);
    p[37] = 4;
    p[38] = 1;
    p[39] = major;
    p[40] = minor;
    PutBe32(p, 41, kConfigBase);
    return UnitFrame(kCmdInfo, p);
}

// A missing or non-string key gives an empty string, so a check on an absent field fails by
// comparison instead of throwing.
std::string Str(const QJsonObject& o, const char* key) { return o.value(key).toString().toStdString(); }

// Each test gets a fresh fake platform, window and event file; the road exists only after
// StartRoad. `events` is declared after `out` so the file is already open when the writer is built
// from it.
class HeadlessUnit : public ::testing::Test {
protected:
    FakeSerialPort port;
    HeadlessMessageBoxes boxes;
    FixedClock clock;
    FakeWebBrowser web;
    RecordingShell shell;
    std::unique_ptr<TForm1> form;
    // The road's events are written here as one JSON object per line; Events reads them back from
    // the start.
    std::FILE* out = std::tmpfile();
    EventWriter events{out};
    std::unique_ptr<HeadlessRoad> road;
    // The fake unit's configuration memory, served to read commands. SetUp fills it with the
    // default preset image, and a test may rebuild it before StartRoad to show another
    // configuration.
    std::array<uint8_t, kConfigImageSize> unitMemory{};

    void SetUp() override {
        ASSERT_NE(out, nullptr);
        port.ports = std::vector<std::string>{"ttyUSB0"};
        const std::string exe = (std::filesystem::temp_directory_path() / "orvel-test-none" / "OrvelTool").string();
        form = std::make_unique<TForm1>(Platform{port, boxes, clock, web, shell, exe, nullptr});
        // If the window's Timer5 is already running, its handler runs now, so it does not fire
        // later inside a test's event loop.
        if (form->Timer5->isActive()) form->Timer5Timer();
        BuildConfigImage(kDefaultPresetFields, unitMemory);
        // The unit answers reads from its memory, as the simulator does.
        port.onWrite = [this](const Bytes& frame) {
            // Only read commands of at least 14 bytes are answered. The address is bytes 5..8 and
            // the count bytes 9..10, both big-endian; the reply echoes those six bytes and then
            // the memory. Example: address 0x1000, count 16 gives an echo of 00 00 10 00 00 10
            // followed by unitMemory[0..16).
            if (frame.size() < 14 || frame[2] != kCmdRead) return;
            const uint32_t address = (uint32_t{frame[5]} << 24) | (uint32_t{frame[6]} << 16) |
                                     (uint32_t{frame[7]} << 8) | frame[8];
            const uint32_t count = (uint32_t{frame[9]} << 8) | frame[10];
            Bytes reply(frame.begin() + 5, frame.begin() + 11);
            const size_t offset = address - kConfigBase;
            reply.insert(reply.end(), unitMemory.begin() + static_cast<ptrdiff_t>(offset),
                         unitMemory.begin() + static_cast<ptrdiff_t>(offset + count));
            port.FeedLater(UnitFrame(kCmdRead, reply));
        };
    }
    // The road holds a reference to the window and writes through `events` into `out`, so it is
    // destroyed first and the file closed last.
    void TearDown() override {
        road.reset();
        form.reset();
        if (out) std::fclose(out);
    }

    // The port name matches the only port SetUp lists.
    void StartRoad(HeadlessBounds bounds = {}) {
        HeadlessOptions options;
        options.port = "ttyUSB0";
        road = std::make_unique<HeadlessRoad>(*form, boxes, events, options, bounds);
        road->Start();
    }
    // Pumps Qt events with 1 ms sleeps until the road ends or kBound passes. It returns the final
    // state, so a hang fails the assertion instead of blocking the run.
    bool RunUntilEnded() {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (!road->Ended() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        return road->Ended();
    }
    // Flushes and rewinds to read every line written so far. It then seeks back to the end,
    // because a stream switching from reading to writing needs a positioning call, and later
    // events must append after the existing ones.
    std::vector<QJsonObject> Events() {
        std::fflush(out);
        std::rewind(out);
        std::vector<QJsonObject> list;
        char line[4096];
        while (std::fgets(line, sizeof line, out)) list.push_back(QJsonDocument::fromJson(line).object());
        std::fseek(out, 0, SEEK_END);
        return list;
    }
    // Ends the road as the program does after its event loop; the result event.
    QJsonObject Finish(int expectedExit) {
        // The result event is the last line written; with no events an empty object is returned,
        // so every Str check on it reads "".
        EXPECT_EQ(road->Finish(), expectedExit);
        const auto list = Events();
        return list.empty() ? QJsonObject() : list.back();
    }
    // Counts writes whose byte 2, the command byte the fake unit also inspects, equals `command`;
    // writes of two bytes or fewer are never counted.
    size_t WritesOf(uint8_t command) const {
        size_t n = 0;
        for (const Bytes& w : port.writes) n += w.size() > 2 && w[2] == command;
        return n;
    }
};

TEST_F(HeadlessUnit, APlaceholderFirmwareIsNeverSentToADeviceAndItsRedLineEndsTheRoad) {
    if (!FirmwareIsPlaceholder) GTEST_SKIP() << "the real firmware image is embedded";
    // The port is not a pseudo-terminal, so the road treats it as a real device, and the check
    // that nothing was written proves no firmware reached it.
    port.pseudoTerminal = false;
    StartRoad();
    port.Feed(InfoRecord(2, 42));
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(1);
    EXPECT_EQ(Str(result, "result"), "ERRO");
    EXPECT_EQ(Str(result, "reason"),
              "Esta versão do OrvelTool não contém o firmware do Orvel: atualização não realizada.");
    EXPECT_EQ(Str(result, "firmware_before"), "v2.42");
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(HeadlessUnit, AUnitThatStaysSilentAfterItsFirmwareEndsAsErroWithinTheBound) {
    HeadlessBounds bounds;
    bounds.restart = 50ms;
    StartRoad(bounds);
    port.Feed(InfoRecord(2, 42));
    // Announcing 2.42 makes the road start the update at once: exactly one firmware block is sent
    // before any acknowledgement.
    ASSERT_EQ(WritesOf(kCmdFirmwareBlock), 1u);
    // The final acknowledgement: the window completes the job and waits for the restart.
    port.Feed(UnitFrame(kCmdAck, {0xFF, 0xFF}));
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(1);
    EXPECT_EQ(Str(result, "result"), "ERRO");
    EXPECT_EQ(Str(result, "reason"), "sem resposta após a atualização do firmware");
    // Timer1 must not keep running once the road has given up on the restart.
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(HeadlessUnit, TheIdleBoundCountsFromTheLastRoadEvent) {
    HeadlessBounds bounds;
    // Six blocks at 100 ms each cover 600 ms, twice this bound, so the road ending during them
    // would mean the bound does not reset on progress.
    bounds.idle = 300ms;
    StartRoad(bounds);
    port.Feed(InfoRecord(2, 42));
    ASSERT_EQ(WritesOf(kCmdFirmwareBlock), 1u);
    // Progress every 100 ms for twice the bound: the road goes on.
    for (uint8_t block = 1; block <= 6; ++block) {
        // Acknowledges block `block` of the firmware; each one is a road event that restarts the
        // idle count.
        port.Feed(UnitFrame(kCmdAck, {0x00, block}));
        const auto until = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents();
        ASSERT_FALSE(road->Ended()) << "ended after block " << int{block};
    }
    // Then nothing: it ends one bound after the last block moved it, long before the
    // engine would give up (5 s).
    const auto quietSince = std::chrono::steady_clock::now() - 100ms;
    ASSERT_TRUE(RunUntilEnded());
    const auto quiet = std::chrono::steady_clock::now() - quietSince;
    // The 10 ms below the bound is slack for timer granularity; the 3 s ceiling shows the road's
    // bound ended it, not the engine.
    EXPECT_GE(quiet, 290ms);
    EXPECT_LT(quiet, 3s);
    const QJsonObject result = Finish(1);
    EXPECT_EQ(Str(result, "reason"), "sem resposta");
}

TEST_F(HeadlessUnit, AUnitThatComesBackWithTheOldFirmwareIsNotUpdatedAgain) {
    StartRoad();
    port.Feed(InfoRecord(2, 42));
    port.Feed(UnitFrame(kCmdAck, {0xFF, 0xFF}));
    ASSERT_FALSE(road->Ended());
    // After the final acknowledgement the unit announces 2.42 again, the version it had before the
    // update.
    port.Feed(InfoRecord(2, 42));
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(1);
    EXPECT_EQ(Str(result, "result"), "ERRO");
    EXPECT_EQ(Str(result, "reason"), "após a atualização o Orvel anunciou a versão 2.42");
    EXPECT_EQ(Str(result, "firmware_after"), "v2.42");
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(HeadlessUnit, NoRepairIsWrittenWhenTheUnitsImageCannotBeKept) {
    // The history's folder would have to be made inside a regular file.
    const std::filesystem::path blocker = std::filesystem::temp_directory_path() / "orvel-headless-blocker";
    // Creates a regular file and points XDG_DATA_HOME at it, so the history folder cannot be
    // created.
    std::ofstream(blocker).put('x');
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);

    ConfigFields fields = kDefaultPresetFields;
    fields.A232 = 192;  // port A at 19200: accepted, but a deviation, so the window would repair it
    BuildConfigImage(fields, unitMemory);
    StartRoad();
    // Version 2.43 needs no firmware, so the road goes straight to reading and checking the
    // configuration.
    port.Feed(InfoRecord(2, 43));
    const bool ended = RunUntilEnded();
    // The environment and the file are restored before any ASSERT, because a failing ASSERT
    // returns from the test and would skip this cleanup.
    if (before) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    std::filesystem::remove(blocker);

    ASSERT_TRUE(ended);
    const QJsonObject result = Finish(1);
    EXPECT_EQ(Str(result, "result"), "ERRO");
    // rfind with position 0 checks only that the reason starts with this prefix; the rest, the
    // cause, is not compared.
    EXPECT_EQ(Str(result, "reason").rfind("cópia de segurança não guardada: ", 0), 0u) << Str(result, "reason");
    EXPECT_EQ(WritesOf(kCmdConfigBlock), 0u);
    EXPECT_EQ(Str(result, "configuration"), "none");
}

// A road stopped in the middle of the firmware (the station's Ctrl+C) leaves the job's line.
TEST_F(HeadlessUnit, AJobStoppedMidwayGetsItsServiceRecordLine) {
    // The temporary directory becomes the data folder, so the service record is written there and
    // removed with it.
    QTemporaryDir data;
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    StartRoad();
    port.Feed(InfoRecord(2, 42));
    ASSERT_EQ(WritesOf(kCmdFirmwareBlock), 1u);
    // Stopped after the first firmware block, before any acknowledgement; Finish must still
    // produce the result and the record line.
    road->Stop("interrompido");
    const QJsonObject result = Finish(1);
    std::ifstream in(ServiceRecordPath(), std::ios::binary);
    const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
    EXPECT_EQ(Str(result, "reason"), "interrompido");
    // The search starts at ",ttyUSB0", so whatever the line holds before the port is not compared.
    // The line must include firmware before and after, configuration "none", and the reason,
    // ending in CRLF.
    EXPECT_NE(record.find(",ttyUSB0,4F52564C 53494D00 00000001,4,v2.42,v2.42,none,,,ERRO,interrompido\r\n"),
              std::string::npos)
        << record;
}

TEST_F(HeadlessUnit, AUnitUnpluggedWhileRestartingEndsAsLostPortWithinTheRestartBound) {
    HeadlessBounds bounds;
    bounds.linkCheck = 5ms;
    bounds.restart = 100ms;
    StartRoad(bounds);
    port.Feed(InfoRecord(2, 42));
    port.Feed(UnitFrame(kCmdAck, {0xFF, 0xFF}));
    ASSERT_FALSE(road->Ended());
    // While the unit restarts, the port disappears and every reopen fails as gone, so only the
    // restart bound can end the road.
    port.Vanish();
    port.failOpen = true;
    port.openError = OpenError::Gone;
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(1);
    EXPECT_EQ(Str(result, "result"), "ERRO");
    EXPECT_EQ(Str(result, "reason"), "porta perdida");
    // Repeated failed reopen attempts must not each produce an event saying the port no longer
    // exists.
    for (const QJsonObject& e : Events())
        EXPECT_EQ(Str(e, "text").find("não existe mais"), std::string::npos) << "each try to reopen is no news";
}

// Waits, running the event loop, until `condition` holds.
template <typename Condition>
bool RunUntil(Condition condition) {
    // Same loop as RunUntilEnded for any condition; the condition is checked once more after the
    // deadline, so it can still be met on the last pass.
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

// Collects the identity of each "port" event, in the order written.
std::vector<std::string> PortIdentities(const std::vector<QJsonObject>& events) {
    std::vector<std::string> identities;
    for (const QJsonObject& e : events)
        if (Str(e, "event") == "port") identities.push_back(Str(e, "identity"));
    return identities;
}

TEST_F(HeadlessUnit, AUnitWhosePortGoesAndComesBackDuringItsRestartIsFollowedToTheEnd) {
    // A USB unit restarting after its firmware: its port goes away and a new one appears.
    HeadlessBounds bounds;
    bounds.linkCheck = 5ms;
    port.identity = "plug-1";
    StartRoad(bounds);
    port.Feed(InfoRecord(2, 42));
    port.Feed(UnitFrame(kCmdAck, {0xFF, 0xFF}));
    port.Vanish();
    port.failOpen = true;
    port.openError = OpenError::Gone;
    // For about 30 ms every reopen fails; the road must still be waiting, not ended, when the port
    // returns.
    std::this_thread::sleep_for(30ms);
    QCoreApplication::processEvents();
    ASSERT_FALSE(road->Ended());
    port.failOpen = false;
    port.identity = "plug-2";
    // Waits until the road has reopened the port, now reporting identity plug-2, before the unit
    // announces its new version.
    ASSERT_TRUE(RunUntil([&] { return port.Connected(); }));
    port.Feed(InfoRecord(2, 43));
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(0);
    EXPECT_EQ(Str(result, "result"), "OK") << Str(result, "reason");
    EXPECT_EQ(Str(result, "firmware_before"), "v2.42");
    EXPECT_EQ(Str(result, "firmware_after"), "v2.43");
    // The station hears which plugging the unit is on now, once it is known to be the same unit.
    EXPECT_EQ(PortIdentities(Events()), (std::vector<std::string>{"plug-1", "plug-2"}));
}

TEST_F(HeadlessUnit, AUnitThatAnnouncesItselfWhileItsPortIsBeingOpenedAgainIsStillFollowed) {
    // The restarted unit's record arrives while the connect button still lets events run:
    // the station must still hear which plugging the unit is on, or it serves the unit twice.
    HeadlessBounds bounds;
    bounds.linkCheck = 5ms;
    port.identity = "plug-1";
    StartRoad(bounds);
    port.Feed(InfoRecord(2, 42));
    port.Feed(UnitFrame(kCmdAck, {0xFF, 0xFF}));
    port.Vanish();
    port.identity = "plug-2";
    // The info record is queued during the open itself, so it arrives while the reopen is still
    // letting events run.
    port.onOpen = [this] { port.FeedLater(InfoRecord(2, 43)); };
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(0);
    EXPECT_EQ(Str(result, "result"), "OK") << Str(result, "reason");
    EXPECT_EQ(Str(result, "firmware_after"), "v2.43");
    EXPECT_EQ(PortIdentities(Events()), (std::vector<std::string>{"plug-1", "plug-2"}));
}

TEST_F(HeadlessUnit, AnotherUnitOnThePortAfterTheRestartEndsTheRoadAndIsNotClaimed) {
    HeadlessBounds bounds;
    bounds.linkCheck = 5ms;
    port.identity = "plug-1";
    StartRoad(bounds);
    port.Feed(InfoRecord(2, 42));
    port.Feed(UnitFrame(kCmdAck, {0xFF, 0xFF}));
    port.Vanish();
    port.identity = "plug-2";
    ASSERT_TRUE(RunUntil([&] { return port.Connected(); }));
    // Same versions but last identity word 7: a different unit now sits on the port.
    port.Feed(InfoRecord(2, 43, 7));
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(1);
    EXPECT_EQ(Str(result, "result"), "ERRO");
    EXPECT_EQ(Str(result, "reason"), "outra unidade na porta (4F52564C 53494D00 00000007) depois do reinício");
    EXPECT_EQ(PortIdentities(Events()), std::vector<std::string>{"plug-1"}) << "the new plugging is the station's to serve";
}

TEST_F(HeadlessUnit, APortWhereNoUnitAnswersWithinTheIdentifyBoundEndsAsNoUnit) {
    HeadlessBounds bounds;
    // No frame is ever fed, so the road waits only this bound for an info record.
    bounds.identify = 30ms;
    port.identity = "plug-1";
    StartRoad(bounds);
    ASSERT_TRUE(RunUntilEnded());
    const QJsonObject result = Finish(3);
    EXPECT_EQ(Str(result, "result"), "NONE");
    EXPECT_EQ(Str(result, "reason"), "sem resposta");
    // The port was opened and its identity reported, yet no unit answered: the result is NONE with
    // exit 3, not ERRO.
    EXPECT_TRUE(result.value("opened").toBool());
    EXPECT_EQ(PortIdentities(Events()), std::vector<std::string>{"plug-1"});
}

TEST_F(HeadlessUnit, APortThatCannotBeOpenedIsNoUnitAndSaysWhy) {
    // Gone, another program's or another user's: no unit was ever seen there.
    for (const OpenError error : {OpenError::Gone, OpenError::PermissionDenied, OpenError::Busy, OpenError::Other}) {
        SCOPED_TRACE(static_cast<int>(error));
        port.failOpen = true;
        port.openError = error;
        // Each pass replaces the previous road; with the open failing, Start ends the road at
        // once, without running the event loop.
        StartRoad();
        ASSERT_TRUE(road->Ended());
        const QJsonObject result = Finish(3);
        EXPECT_EQ(Str(result, "result"), "NONE");
        EXPECT_EQ(Str(result, "reason"), OpenFailureLine(error, "ttyUSB0"));
        // toBool(true) makes a missing "opened" field fail this check instead of passing as false.
        EXPECT_FALSE(result.value("opened").toBool(true));
    }
}

}  // namespace
}  // namespace orvel::testing
