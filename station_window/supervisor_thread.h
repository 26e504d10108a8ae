#pragma once
// The station's supervisor on a thread of its own, for the window: what the supervisor waits
// for (starting a child, flushing a record line, listing the ports) never holds up the
// window's event loop, however many units are plugged at once. What the supervisor tells its
// displays is relayed, in order, to displays on the window's thread. The supervisor itself is
// the same one the terminal's lines listen to, unchanged.
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "production_station/station_display.h"
#include "production_station/station_run.h"
#include "production_station/supervisor.h"
#include "record/record_keeper.h"

namespace orvel::station {

// What the window asks of the supervisor.
class StationControl {
public:
    // Makes a run (opens its record) where the supervisor runs: the reason when it cannot.
    using Preparer = std::function<std::variant<StationRun, std::string>()>;
    virtual ~StationControl() = default;
    // `display` hears of every slot from now on, on the thread that adds it.
    virtual void AddDisplay(StationDisplay& display) = 0;
    // Prepares a run with `prepare` and serves it (another profile or record than the last
    // run's, say); the displays hear the run's notes first, and Finished when it ends. When it
    // cannot be prepared, nothing is served and `refused` hears why, on the caller's thread.
    virtual void Start(Preparer prepare, std::function<void(const std::string&)> refused) = 0;
    // As Supervisor::Stop (signal 0, the window's Parar) or Supervisor::Interrupt: no new
    // unit, running ones stopped; a second call kills them.
    virtual void Stop(int signal = 0) = 0;
};

class SupervisorThread : public QObject, public StationControl {
public:
    // The supervisor is made on the new thread; `ports` is called there. `base` has the child
    // program and the bounds; each run adds its own.
    SupervisorThread(PortSource ports, SupervisorSettings base);
    // Ends the supervisor on its thread (which ends any child still running), then the thread.
    ~SupervisorThread() override;

    void AddDisplay(StationDisplay& display) override;
    void Start(Preparer prepare, std::function<void(const std::string&)> refused) override;
    void Stop(int signal = 0) override;
    // The supervisor's exit code as of its last Finished (Supervisor::ExitCode).
    int ExitCode() const { return exitCode_; }

private:
    class Relay;
    QThread thread_;
    QObject* home_ = nullptr;       // lives on thread_: the context of calls made there
    Supervisor* supervisor_ = nullptr;  // lives on thread_
    Relay* relay_ = nullptr;            // called on thread_, posts to this object's thread
    // The record of the last run, kept until the next one replaces it (on thread_).
    std::unique_ptr<record::RecordKeeper> keeper_;
    const SupervisorSettings base_;
    std::vector<StationDisplay*> displays_;  // on this object's thread
    std::atomic<int> exitCode_{0};
};

}  // namespace orvel::station
