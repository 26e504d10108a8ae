#pragma once
// Drives the window's own road for one unit without showing the window: selects the port
// and presses the connect button as a technician would, then follows the road through
// the window's road events and decides the outcome. The frames, engines, retries, texts
// and decisions are the window's; what is added here is the verification read after every
// configuration write, the backup before it, the profile write and the bounds on every wait.
//
//   open -> identify (bounded) -> firmware when due -> restart, identify again (bounded;
//        the port is opened again if the restart took it away, for the same unit only)
//        -> read -> [no profile] the window's check and repair -> verify after a repair
//                -> [profile]    equal: kept; otherwise backup, write the profile, verify
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "app/road_events.h"
#include "headless/event_writer.h"
#include "headless/headless_options.h"
#include "headless/headless_platform.h"
#include "history/unit_history.h"

namespace orvel {

struct HeadlessBounds {
    // From the port's opening to the unit's information record.
    std::chrono::milliseconds identify{8000};
    // From a completed firmware upload to the restarted unit's record.
    std::chrono::milliseconds restart{20000};
    // Without any event of the road (a log line, progress): the engines give up long before.
    std::chrono::milliseconds idle{60000};
    // How often a vanished device is looked for while no engine runs (the engines notice
    // it themselves at their next tick), and during a restart how often a port that went
    // away is tried again.
    std::chrono::milliseconds linkCheck{250};
};

class HeadlessRoad : public QObject, public RoadListener {
public:
    enum class Result { Ok, Erro, None };

    HeadlessRoad(TForm1& form, HeadlessMessageBoxes& boxes, EventWriter& events, HeadlessOptions options,
                 HeadlessBounds bounds = {});
    ~HeadlessRoad() override;

    // Opens the port; call from the event loop, whose exit ends the road.
    void Start();
    // Ends the road as ERRO with `reason` (a signal, an exception); harmless once ended.
    void Stop(const std::string& reason);
    // After the event loop has returned: closes the port and writes the result event.
    // Returns the exit status (0 OK, 1 ERRO, 3 NONE).
    int Finish();

    bool Ended() const { return ended_; }

    // RoadListener
    void LogLine(const std::string& text, bool red) override;
    void UnitIdentified(const DeviceInfo& info) override;
    void UploadStarting(uint8_t jobCode, std::span<const uint8_t> image) override;
    void UploadEnded(uint8_t jobCode, UploadEnd how, const std::string& reason) override;
    bool ReadEnded(ReadEnd how, const std::string& reason) override;

private:
    enum class Phase { Opening, Identify, Firmware, Restart, Read, Write, Verify, Done };

    void End(Result result, const std::string& reason);
    void Step(const char* step);
    void OnProgress(int value);
    void Touch();  // the road moved: the idle bound counts from now
    void CheckIdle();
    void CheckFirmwareStarted();
    void CheckLink();
    void FollowRestart();
    // Tells the station which plugging of the port is being served.
    void ReportPort(const std::string& identity);
    void TakeFirstRead();
    // Keeps the unit's accepted image as the window's history does; why not, when that failed.
    std::optional<std::string> KeepUnitBackup(std::span<const uint8_t, kConfigImageSize> image);
    void StartVerify();
    void CheckVerifyRead();

    TForm1& form_;
    HeadlessMessageBoxes& boxes_;
    EventWriter& events_;
    HeadlessOptions options_;
    HeadlessBounds bounds_;

    Phase phase_ = Phase::Opening;
    bool ended_ = false;
    Result result_ = Result::Erro;
    std::string reason_;
    const char* step_ = "";
    int lastPercent_ = -1;
    QTimer waitTimer_;  // identify / restart bound
    QTimer idleTimer_;
    std::chrono::steady_clock::time_point lastMove_{};
    QTimer linkTimer_;

    bool opened_ = false;
    bool reopening_ = false;
    std::vector<std::pair<std::string, bool>> heldLines_;  // the window's lines of a try to reopen
    bool reopened_ = false;         // during the restart, until the unit there is known
    bool reopenReported_ = false;   // the unit proved itself while the port was being reopened
    std::string reopenedIdentity_;
    bool identified_ = false;
    bool firmwareDone_ = false;
    bool awaitingFirmware_ = false;
    std::string unitId_, hardware_, firmwareBefore_, firmwareAfter_;
    std::string configuration_ = kConfigurationNone;
    std::optional<std::array<uint8_t, kConfigImageSize>> finalImage_;  // what the unit holds at the end
};

}  // namespace orvel
