#pragma once
// The station's supervisor on a thread of its own, for the window: what the supervisor waits
// for (starting a child, flushing a record line, listing the ports) never holds up the
// window's event loop, however many units are plugged at once. What the supervisor tells its
// displays is relayed, in order, to displays on the window's thread. The supervisor itself is
// the same one the terminal's lines listen to, unchanged.
#include <QObject>
#include <QThread>
#include <atomic>
#include <vector>

#include "production_station/station_display.h"
#include "production_station/supervisor.h"

namespace orvel::station {

// What the window asks of the supervisor.
class StationControl {
public:
    virtual ~StationControl() = default;
    // `display` hears of every slot from now on, on the thread that adds it.
    virtual void AddDisplay(StationDisplay& display) = 0;
    // Serves with `settings` (another profile or record than the last run's, say); the
    // displays hear Finished when the run ends.
    virtual void Start(SupervisorSettings settings) = 0;
    // As Supervisor::Stop: no new unit, running ones stopped; a second call kills them.
    virtual void Stop() = 0;
};

class SupervisorThread : public QObject, public StationControl {
public:
    // The supervisor is made on the new thread; `ports` is called there.
    SupervisorThread(PortSource ports, SupervisorSettings settings);
    // Ends the supervisor on its thread (which ends any child still running), then the thread.
    ~SupervisorThread() override;

    void AddDisplay(StationDisplay& display) override;
    void Start(SupervisorSettings settings) override;
    void Stop() override;
    // The supervisor's exit code as of its last Finished: 1 when any unit failed.
    int ExitCode() const { return exitCode_; }

private:
    class Relay;
    QThread thread_;
    QObject* home_ = nullptr;       // lives on thread_: the context of calls made there
    Supervisor* supervisor_ = nullptr;  // lives on thread_
    Relay* relay_ = nullptr;            // called on thread_, posts to this object's thread
    std::vector<StationDisplay*> displays_;  // on this object's thread
    std::atomic<int> exitCode_{0};
};

}  // namespace orvel::station
