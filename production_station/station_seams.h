#pragma once
// What the supervisor needs of the world besides the port list: time, and child processes.
// The real ones run on Qt's event loop (QTimer, QProcess); tests drive fakes
// (fake_station_seams.h), so every bound and every way a child can end is tried in
// milliseconds and without a process.
#include <QByteArray>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvel::station {

// A call waiting for its time; dropping the handle cancels it.
class StationTimer {
public:
    virtual ~StationTimer() = default;
};

class StationClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~StationClock() = default;
    virtual TimePoint Now() const = 0;
    // Calls `then` once, `after` from now, from the event loop (never from inside this call),
    // unless the handle is dropped first.
    virtual std::unique_ptr<StationTimer> Call(std::chrono::milliseconds after, std::function<void()> then) = 0;
};

// How a child ended.
struct ChildExit {
    std::optional<std::string> startFailure;  // it never ran: why
    bool crashed = false;                     // ended by a signal
    int code = 0;                             // its exit status, or the signal's number when crashed
};

// What a child tells its supervisor, always from the event loop, never from inside a call
// of the supervisor's. `ended` comes last, after every byte of its output.
struct ChildHooks {
    std::function<void(const QByteArray&)> output;
    std::function<void(const QByteArray&)> errorOutput;
    std::function<void(const ChildExit&)> ended;
};

// One running child process, in a process group of its own. Dropping the handle tells
// nothing more and leaves the process alone (end it first).
class StationChild {
public:
    virtual ~StationChild() = default;
    // `signal` to the child's group (what it started goes with it).
    virtual void Signal(int signal) = 0;
};

// Starts `program` with `arguments`.
using ChildStarter = std::function<std::unique_ptr<StationChild>(const std::string& program,
                                                                  const QStringList& arguments, ChildHooks hooks)>;

// The event loop's clock: steady time and QTimer calls.
StationClock& SystemStationClock();
// QProcess children, each in a process group of its own, ended with the station if it dies,
// `niceness` below the station's priority.
std::unique_ptr<StationChild> StartProcessChild(const std::string& program, const QStringList& arguments,
                                                ChildHooks hooks, int niceness = 0);

}  // namespace orvel::station
