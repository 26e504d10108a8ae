// window_bench: how promptly orvel-station's window answers while it serves 32 units. The
// real window and supervisor run here, in this process; by default each unit is a scripted
// child (window_bench_child) that prints a real child's events at a real unit's pace, so the
// figures are the window's own and not two shared cores starved by 64 processes.
// With --real, each unit is a simulated unit and OrvelTool --headless, as on a bench. A thread
// posts a stamped event to the window's thread every few milliseconds; the time each waits
// before it is handled is the event loop's latency. Not a test: run it through
// bench/run_window.sh.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/recording_file_dialogs.h"
#include "platform/recording_message_boxes.h"
#include "production_station/station_options.h"
#include "production_station/supervisor.h"
#include "sim/child_process.h"
#include "station_window/station_window.h"
#include "station_window/supervisor_thread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orvel::sim::ChildProcess;
using orvel::sim::TempDir;
namespace st = orvel::station;

constexpr auto kProbePeriod = 5ms;
constexpr auto kGoal = 50ms;
// A served unit stays on the bench this long, and is away this long before the next one
// arrives in its slot: longer than the supervisor's poll, so every slot sees a new unit.
constexpr auto kPullAfter = 1500ms;
constexpr auto kAwayFor = 1500ms;

// ------------------------------------------------------------------------------ the probe

class StampedEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    explicit StampedEvent(Clock::time_point sent) : QEvent(Kind()), sent(sent) {}
    Clock::time_point sent;
};

// Takes the stamped events on the window's thread and keeps each one's wait, in ms, in `into`.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != StampedEvent::Kind()) return QObject::event(e);
        const auto waited = Clock::now() - static_cast<StampedEvent*>(e)->sent;
        if (into) into->push_back(std::chrono::duration<double, std::milli>(waited).count());
        return true;
    }
    std::vector<double>* into = nullptr;
};

// The window's thread's passes through its event loop, from waking to waiting again: the CPU
// time each took on that thread (its own work, whatever the machine is doing) and its wall time.
class Passes : public QObject {
public:
    explicit Passes(QAbstractEventDispatcher* dispatcher) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            wallFrom_ = Clock::now();
            cpuFrom_ = ThreadCpuMs();
            awake_ = true;
        });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!awake_ || !into) return;
            awake_ = false;
            cpu.push_back(ThreadCpuMs() - cpuFrom_);
            wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wallFrom_).count());
        });
    }
    bool* into = nullptr;  // recording while it points to true
    std::vector<double> cpu, wall;

private:
    static double ThreadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    Clock::time_point wallFrom_{};
    double cpuFrom_ = 0;
    bool awake_ = false;
};

// ------------------------------------------------------------------------------ the bench

// Pulls each unit a while after it ended and plugs a new one into its slot, so the window
// serves without pause for the whole run; counts the units that ended.
class Bench : public QObject, public st::StationDisplay {
public:
    explicit Bench(bool churn) : churn_(churn) {}
    void SlotChanged(const st::SlotView& slot) override {
        if (!counting || !slot.Finished() || !counted_.insert(slot.port).second) return;
        ++(slot.Ok() ? ok : failed);
        if (!churn_) return;
        const std::string port = slot.port;
        QTimer::singleShot(kPullAfter, this, [port] { ::unlink(port.c_str()); });
        QTimer::singleShot(kPullAfter + kAwayFor, this, [this, port] {
            std::ofstream(port) << "unit\n";
            counted_.erase(port);
        });
    }
    void SlotLine(const st::SlotView&, const std::string&) override {}
    void SlotRetired(const st::SlotView&) override {}
    void Note(const std::string&, const std::string& text) override {
        std::fprintf(stderr, "window_bench: note: %s\n", text.c_str());
    }
    void Finished(const st::StationPicture&) override { QCoreApplication::exit(0); }

    bool counting = true;  // not the units the end of the run interrupts
    int ok = 0;
    int failed = 0;

private:
    bool churn_;
    std::set<std::string> counted_;
};

struct Options {
    std::string bin = ORVEL_BINARY_DIR;
    int units = 32;
    int seconds = 30;
    int idleSeconds = 10;  // first, the same event loop with nothing to do: what the machine gives
    bool real = false;
    std::string shot;  // a screenshot of the window at the busiest moment
    int childNiceness = orvel::station::SupervisorSettings{}.childNiceness;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

double SelfCpuS() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread's time on a CPU and time spent runnable but waiting for one, in ms, and
// its number of turns on a CPU (the kernel's schedstat).
struct SchedStat {
    double onCpuMs = 0, waitingMs = 0;
    long long turns = 0;
};
SchedStat ThreadSchedStat() {
    std::ifstream file("/proc/thread-self/schedstat");
    long long onCpu = 0, waiting = 0, turns = 0;
    file >> onCpu >> waiting >> turns;
    return {static_cast<double>(onCpu) / 1e6, static_cast<double>(waiting) / 1e6, turns};
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string a, b, c;
    file >> a >> b >> c;
    return a + " " + b + " " + c;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: window_bench [--units N] [--seconds S] [--idle-seconds S] [--real] [--shot FILE.png]\n"
                 "                    [--child-niceness N] [--bin BUILD_FOLDER]\n"
                 "  orvel-station's window serving N units (default 32) for S seconds (default 30);\n"
                 "  reports how long events wait for the window's event loop (goal: at most 50 ms),\n"
                 "  next to the same loop with nothing to do, measured first (default 10 s).\n"
                 "  Units are scripted children at a real unit's pace; with --real, orvel-sim units\n"
                 "  (--fw 2.42 --config blank --latency 2) served once each by OrvelTool --headless.\n"
                 "  The children, and the simulated units, run at --child-niceness (default: the\n"
                 "  station's).\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--units" && i + 1 < argc) o.units = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc) o.seconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--idle-seconds" && i + 1 < argc) o.idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--real") o.real = true;
        else if (arg == "--shot" && i + 1 < argc) o.shot = argv[++i];
        else if (arg == "--bin" && i + 1 < argc) o.bin = argv[++i];
        else if (arg == "--child-niceness" && i + 1 < argc) o.childNiceness = std::clamp(std::atoi(argv[++i]), 0, 19);
        else return Usage();
    }
    // Qt's own event dispatcher, whose awake and aboutToBlock bracket every pass through the
    // loop (GLib's do not), so that each pass's own work can be measured.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    // The window's thread alone: the supervisor's thread and the children use GLib's, as
    // under orvel-station --window.
    qunsetenv("QT_NO_GLIB");
    orvel::sim::KillChildrenOnStopSignals();
    st::SetUpStationApplication();

    TempDir work("orvel-window-bench");
    std::vector<std::string> ports;
    std::vector<std::unique_ptr<ChildProcess>> sims;
    for (int i = 0; i < o.units; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "slot%02d", i + 1);
        ports.push_back(work.File(name));
        if (!o.real) {
            std::ofstream(ports.back()) << "unit\n";
            continue;
        }
        // On a bench the units are not on this computer: here they run at the children's
        // priority, below the window's, as the children do (nice execs the simulator itself),
        // each in a session of its own, apart from the window's.
        sims.push_back(std::make_unique<ChildProcess>(ChildProcess::WithOutputFiles(
            "/usr/bin/nice",
            {"-n", std::to_string(o.childNiceness), o.bin + "/orvel-sim", "--link", ports.back(),
             "--fw", "2.42", "--config", "blank", "--latency", "2", "--id", "4F52564C:53494D00:" + std::to_string(i + 1)},
            ports.back() + ".out", ports.back() + ".err", orvel::sim::ChildSession::Own)));
    }
    for (const std::string& port : ports) {
        const auto end = Clock::now() + 10s;
        while (::access(port.c_str(), F_OK) != 0 && Clock::now() < end) std::this_thread::sleep_for(10ms);
        if (::access(port.c_str(), F_OK) != 0) {
            std::fprintf(stderr, "window_bench: no unit at %s\n", port.c_str());
            return 1;
        }
    }

    st::SupervisorSettings settings;
    settings.childProgram = o.real ? o.bin + "/OrvelTool" : o.bin + "/bench/window_bench_child";
    settings.childNiceness = o.childNiceness;
    // The record's local spool, the units' history and the settings in the bench's folder:
    // the simulated units never reach the user's unit history.
    ::setenv("XDG_STATE_HOME", work.File("state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", work.File("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", work.File("config").c_str(), 1);
    st::PortSource source = [&ports] {
        std::vector<st::WatchedPort> watched;
        for (const std::string& port : ports) {
            struct stat info {};
            if (::stat(port.c_str(), &info) == 0)
                watched.push_back({port, std::to_string(info.st_ino) + "." + std::to_string(info.st_ctim.tv_nsec), false, "", "", ""});
        }
        return watched;
    };
    st::SupervisorThread supervisor(source, settings);
    Bench bench(!o.real);
    supervisor.AddDisplay(bench);
    orvel::RecordingMessageBoxes boxes;
    orvel::RecordingFileDialogs files;
    st::StationOptions options;
    options.allPorts = false;
    options.ports = ports;
    options.record = work.File("record.csv");
    options.recordSource = std::get<orvel::record::RecordSource>(orvel::record::ParseRecordSource(options.record));
    st::StationWindow window(
        supervisor, options,
        st::StationWindowHost{boxes, files, [](const st::StationOptions& run) { return st::CheckStationInput(run, {}); },
                              [settings](const st::StationOptions& run) { return st::PrepareStationRun(run, settings, {}); },
                              [](const orvel::record::RecordSource& source) {
                                  return orvel::record::DayTotals(source, std::chrono::system_clock::now());
                              },
                              "bench"});
    window.resize(1920, 1080);

    Receiver receiver;
    std::atomic<bool> probing{true};
    std::thread probe([&] {
        while (probing) {
            QCoreApplication::postEvent(&receiver, new StampedEvent(Clock::now()));
            std::this_thread::sleep_for(kProbePeriod);
        }
    });

    const std::string loadBefore = LoadAverage();
    std::vector<double> idleWaits, waits;
    double cpuBefore = 0;
    SchedStat schedBefore, schedAfter;
    Clock::time_point measuredFrom{};
    int busiest = 0;
    receiver.into = &idleWaits;
    Passes passes(QAbstractEventDispatcher::instance());
    bool measuringPasses = false;
    QTimer::singleShot(std::chrono::seconds(o.idleSeconds), &window, [&] {
        receiver.into = nullptr;
        window.show();
        QTimer::singleShot(500ms, &window, [&] {
            window.StartServing();
            // The start of serving (32 children at once) is part of what is measured.
            receiver.into = &waits;
            measuringPasses = true;
            passes.into = &measuringPasses;
            cpuBefore = SelfCpuS();
            schedBefore = ThreadSchedStat();
            measuredFrom = Clock::now();
        });
    });
    QTimer watch;
    watch.setInterval(250);
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        const int running = window.Running();
        if (running > busiest) {
            busiest = running;
            if (!o.shot.empty() && running == o.units) window.grab().save(QString::fromStdString(o.shot));
        }
        const bool allServed = o.real && bench.ok + bench.failed >= o.units;
        if ((Clock::now() - measuredFrom >= std::chrono::seconds(o.seconds) || allServed) && receiver.into == &waits) {
            receiver.into = nullptr;
            passes.into = nullptr;
            schedAfter = ThreadSchedStat();
            bench.counting = false;
            window.StopServing();
        }
        if (orvel::sim::StopSignal()) QCoreApplication::exit(1);
    });
    watch.start();
    const int status = app.exec();
    const double measuredS = std::chrono::duration<double>(Clock::now() - measuredFrom).count();
    const double cpu = SelfCpuS() - cpuBefore;
    probing = false;
    probe.join();
    if (status != 0) return status;

    const auto worstOf = [](const std::vector<double>& values) {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    };
    const double worst = worstOf(waits);
    std::printf("orvel-station window benchmark: %d %s units, %.0f s, Qt platform %s; children at niceness %d\n",
                o.units,
                o.real ? "simulated (orvel-sim --fw 2.42 --config blank --latency 2, OrvelTool --headless; both at the children's niceness)"
                       : "scripted (a real child's events at a unit's pace, ~6.5 s each)",
                measuredS, qPrintable(QGuiApplication::platformName()), o.childNiceness);
    std::printf("load average before %s, after %s (2 cores)\n", loadBefore.c_str(), LoadAverage().c_str());
    std::printf("units ended: %d OK, %d ERRO; most served at once: %d\n", bench.ok, bench.failed, busiest);
    std::printf("event loop latency, ms, a probe every %lld ms    probes  median     p99   worst\n",
                static_cast<long long>(kProbePeriod.count()));
    std::printf("  the loop with nothing to do, first (%2d s)  %6zu %7.2f %7.2f %7.2f\n", o.idleSeconds,
                idleWaits.size(), Percentile(idleWaits, 0.5), Percentile(idleWaits, 0.99), worstOf(idleWaits));
    std::printf("  the window serving the units       (%3.0f s)  %6zu %7.2f %7.2f %7.2f\n", measuredS, waits.size(),
                Percentile(waits, 0.5), Percentile(waits, 0.99), worst);
    std::printf("the window's thread, each pass through its loop while serving, ms  passes  median     p99   worst\n");
    std::printf("  its own CPU time                                               %6zu %7.2f %7.2f %7.2f\n",
                passes.cpu.size(), Percentile(passes.cpu, 0.5), Percentile(passes.cpu, 0.99), worstOf(passes.cpu));
    std::printf("  wall time                                                      %6zu %7.2f %7.2f %7.2f\n",
                passes.wall.size(), Percentile(passes.wall, 0.5), Percentile(passes.wall, 0.99), worstOf(passes.wall));
    std::printf("  over the run: %.0f ms on a CPU, %.0f ms runnable but waiting for one, in %lld turns\n",
                schedAfter.onCpuMs - schedBefore.onCpuMs, schedAfter.waitingMs - schedBefore.waitingMs,
                schedAfter.turns - schedBefore.turns);
    std::printf("window process CPU (window, supervisor, probe): %.1f%% of one core\n",
                100.0 * cpu / std::max(measuredS, 1e-9));
    const bool met = worst <= static_cast<double>(kGoal.count());
    std::printf("goal, worst wait at most %lld ms: %s\n", static_cast<long long>(kGoal.count()), met ? "met" : "NOT met");
    return bench.failed == 0 ? 0 : 1;
}
