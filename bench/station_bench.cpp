// station_bench: orvel-station serving benches of simulated units (1, 16 and 32 by default)
// side by side in one run, and one headless child alone against the minimal client: its CPU
// time per firmware block, its start-up and its peak memory. Every unit needs the firmware
// and a repair (orvel-sim --fw 2.42 --config blank) and answers with a USB-like latency.
// Not a test: run it through bench/run_station.sh.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/minimal_client.h"
#include "sim/child_process.h"

namespace {

using namespace std::chrono_literals;
using orvel::sim::ChildProcess;
using orvel::sim::ReadText;
using orvel::sim::TempDir;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirmwareBlocks = 1873;
constexpr uint32_t kConfigBlocks = 44;
constexpr double kAllBlocks = kFirmwareBlocks + kConfigBlocks;
constexpr auto kSimStartBound = 10s;
constexpr auto kStationBound = 600s;
constexpr auto kEventBound = 120s;  // between two events of the lone child
constexpr double kWallGoal = 1.3;   // the largest bench against one unit
constexpr double kCpuGoal = 3.0;    // a child's CPU per firmware block against the minimal client's

struct Options {
    std::string bin = ORVEL_BINARY_DIR;
    int runs = 3;
    std::vector<int> units = {1, 16, 32};
    std::string latencyMs = "2";
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
double CpuOf(const rusage& u) { return Seconds(u.ru_utime) + Seconds(u.ru_stime); }

// The CPU time a process of ours has used so far, also once it has ended and before it
// is reaped; nullopt when it cannot be read.
std::optional<double> ProcessCpuS(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return std::nullopt;
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Until the child has ended (not reaped: its CPU clock can still be read), or the bound.
bool AwaitEnd(pid_t pid, Clock::duration bound) {
    const auto end = Clock::now() + bound;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid)
            return true;
        if (Clock::now() >= end || orvel::sim::StopSignal()) return false;
        usleep(2000);
    }
}

class Unit {
public:
    Unit(const Options& o, std::vector<std::string> extra)
        : link_(dir_.File("ttyORVEL")),
          // Each unit in a session of its own, as a device apart from the others.
          child_(ChildProcess::WithOutputFiles(o.bin + "/orvel-sim", Args(o, std::move(extra)), dir_.File("sim.out"),
                                               dir_.File("sim.err"), orvel::sim::ChildSession::Own)) {}
    const std::string& Link() const { return link_; }
    bool Start() {
        const auto end = Clock::now() + kSimStartBound;
        while (ReadText(dir_.File("sim.out")).find("stop with") == std::string::npos) {
            if (Clock::now() >= end || child_.WaitExit(0s)) return false;
            usleep(5000);
        }
        return true;
    }
    // Both images arrived whole and verified. `cpuS` gets the simulator's CPU time.
    bool Finish(double& cpuS) {
        child_.Terminate(5s);
        if (child_.Usage()) cpuS += CpuOf(*child_.Usage());
        const std::string out = ReadText(dir_.File("sim.out"));
        return out.find("firmware, transfer id") != std::string::npos &&
               out.find("configuration, transfer id") != std::string::npos &&
               out.find("check values match") != std::string::npos;
    }

private:
    std::vector<std::string> Args(const Options& o, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--link", link_, "--fw", "2.42", "--latency", o.latencyMs};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    TempDir dir_{"orvel-station-bench"};
    std::string link_;
    ChildProcess child_;
};

struct StationSample {
    double wallS = 0;
    double stationCpuS = 0;   // orvel-station itself
    double childrenCpuS = 0;  // its OrvelTool children
    double simCpuS = 0;       // the simulated units
};

// The children keep each unit's history, and the station its record's queue, under the
// user's folders: a run keeps its own in its work folder, so that the simulated units never
// reach the user's unit history and every run starts, as new units do, with none.
void KeepUserDataIn(const TempDir& work) {
    ::setenv("XDG_DATA_HOME", work.File("data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", work.File("state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", work.File("config").c_str(), 1);
}

// orvel-station --once over `count` fresh units; nullopt when a unit was not served whole.
std::optional<StationSample> RunStation(const Options& o, int count) {
    std::vector<std::unique_ptr<Unit>> units;
    std::string ports;
    for (int i = 0; i < count; ++i) {
        units.push_back(std::make_unique<Unit>(o, std::vector<std::string>{"--config", "blank"}));
        if (!units.back()->Start()) {
            std::fprintf(stderr, "station_bench: simulated unit %d did not start\n", i + 1);
            return std::nullopt;
        }
        ports += (i ? "," : "") + units.back()->Link();
    }
    TempDir work("orvel-station-bench");
    KeepUserDataIn(work);
    const auto start = Clock::now();
    ChildProcess station = ChildProcess::WithOutputFiles(
        o.bin + "/orvel-station", {"--once", "--ports", ports, "--record", work.File("record.csv")},
        work.File("out"), work.File("err"));
    StationSample sample;
    const bool ended = AwaitEnd(station.Pid(), kStationBound);
    sample.wallS = std::chrono::duration<double>(Clock::now() - start).count();
    const double own = ended ? ProcessCpuS(station.Pid()).value_or(-1) : -1;
    const auto status = station.WaitExit(ended ? 5s : 0s);
    const bool measured = own >= 0 && station.Usage();
    if (measured) {
        sample.stationCpuS = own;
        sample.childrenCpuS = CpuOf(*station.Usage()) - own;
    }
    bool whole = status == 0 && measured;
    for (auto& unit : units) whole = unit->Finish(sample.simCpuS) && whole;
    if (!whole) {
        std::fprintf(stderr, "station_bench: %d units: station status %d\n%s%s", count, status.value_or(-1),
                     ReadText(work.File("out")).c_str(), ReadText(work.File("err")).c_str());
        return std::nullopt;
    }
    return sample;
}

struct ChildSample {
    double startupWallS = 0;  // from its start to its first event (the window built)
    double startupCpuS = 0;
    double firmwareCpuS = 0;  // from the firmware step to the restart's identify step
    double wholeCpuS = 0;     // the whole process, start-up to exit
    long maxRssKb = 0;
    long privateKb = 0;  // its own memory, not shared with other processes, after the firmware
};

// Private_Dirty of a running process: what a further child costs, the libraries being shared.
long PrivateDirtyKb(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("Private_Dirty:", 0) == 0) return std::strtol(line.c_str() + 14, nullptr, 10);
    return 0;
}

bool HasEvent(const std::string& line, const char* event) {
    return line.find(std::string("\"event\":\"") + event + "\"") != std::string::npos;
}
bool HasStep(const std::string& line, const char* step) {
    return HasEvent(line, "step") && line.find(std::string("\"step\":\"") + step + "\"") != std::string::npos;
}

// The headless tool alone on one unit, as the station runs it, its events read as they come.
std::optional<ChildSample> RunChild(const Options& o) {
    Unit unit(o, {"--config", "blank"});
    if (!unit.Start()) return std::nullopt;
    TempDir work("orvel-station-bench");
    KeepUserDataIn(work);
    const auto start = Clock::now();
    ChildProcess child =
        ChildProcess::WithPipes(o.bin + "/OrvelTool", {"--headless", "--port", unit.Link()}, work.File("err"));
    const pid_t pid = child.Pid();
    ChildSample sample;
    std::optional<double> started, firmwareStart, firmwareEnd;
    while (const auto line = child.ReadLine(kEventBound)) {
        if (!started && HasEvent(*line, "start")) {
            sample.startupWallS = std::chrono::duration<double>(Clock::now() - start).count();
            started = ProcessCpuS(pid);
        } else if (!firmwareStart && HasStep(*line, "firmware")) {
            firmwareStart = ProcessCpuS(pid);
        } else if (firmwareStart && !firmwareEnd && HasStep(*line, "identify")) {
            firmwareEnd = ProcessCpuS(pid);
            sample.privateKb = PrivateDirtyKb(pid);
        }
    }
    const auto status = child.WaitExit(10s);
    double simCpu = 0;
    const bool served = unit.Finish(simCpu);
    if (status != 0 || !served || !started || !firmwareStart || !firmwareEnd || !child.Usage()) {
        std::fprintf(stderr, "station_bench: the lone child: status %d\n%s", status.value_or(-1),
                     ReadText(work.File("err")).c_str());
        return std::nullopt;
    }
    sample.startupCpuS = *started;
    sample.firmwareCpuS = *firmwareEnd - *firmwareStart;
    sample.wholeCpuS = CpuOf(*child.Usage());
    sample.maxRssKb = child.Usage()->ru_maxrss;
    return sample;
}

struct MinimalSample {
    double firmwareCpuS = 0;
    double bothCpuS = 0;  // both whole jobs
};

// The minimal client over the same two uploads on a unit with the same latency.
std::optional<MinimalSample> RunMinimal(const Options& o) {
    Unit unit(o, {});
    if (!unit.Start()) return std::nullopt;
    std::string error;
    const auto times = orvel::bench::RunMinimalClient(unit.Link(), error);
    double simCpu = 0;
    if (!unit.Finish(simCpu) || !times) {
        std::fprintf(stderr, "station_bench: minimal client: %s\n", error.c_str());
        return std::nullopt;
    }
    const auto s = [](std::chrono::nanoseconds n) { return std::chrono::duration<double>(n).count(); };
    return MinimalSample{s(times->firmware.cpuWhole), s(times->firmware.cpuWhole) + s(times->configuration.cpuWhole)};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 0;
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string List(const std::vector<double>& values, double scale, const char* format = " %.2f") {
    std::string text;
    for (double v : values) {
        char item[32];
        std::snprintf(item, sizeof item, format, v * scale);
        text += item;
    }
    return text;
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string a, b, c;
    file >> a >> b >> c;
    return a + " " + b + " " + c;
}

// "1,16,32"; a single count N means 1 and N, as before.
std::optional<std::vector<int>> ParseUnits(const std::string& text) {
    std::vector<int> units{1};
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long n = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || n < 1 || n > 100) return std::nullopt;
        units.push_back(static_cast<int>(n));
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    return units;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<std::vector<int>> units;
        if (arg == "--runs" && i + 1 < argc) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--units" && i + 1 < argc && (units = ParseUnits(argv[++i]))) {
            o.units = *units;
        } else if (arg == "--latency" && i + 1 < argc) {
            o.latencyMs = argv[++i];
        } else if (arg == "--bin" && i + 1 < argc) {
            o.bin = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: station_bench [--runs N] [--units 1,16,32] [--latency MS] [--bin BUILD_FOLDER]\n"
                         "  orvel-station --once on benches of N units (one alone always among them), each an\n"
                         "  orvel-sim --fw 2.42 --config blank --latency MS; then one OrvelTool --headless alone:\n"
                         "  its start-up, its CPU time per firmware block against the minimal client's, its peak\n"
                         "  memory. Default: 3 runs, 1, 16 and 32 units, 2 ms.\n");
            return 2;
        }
    }
    orvel::sim::KillChildrenOnStopSignals();
    const std::string loadBefore = LoadAverage();
    std::map<int, std::vector<StationSample>> benches;
    std::vector<ChildSample> children;
    std::vector<MinimalSample> minimals;
    for (int run = 0; run < o.runs; ++run) {
        // Each run starts the benches at another size, so a slow spell of the machine does
        // not always fall on the same one.
        for (size_t k = 0; k < o.units.size(); ++k) {
            const int count = o.units[(k + static_cast<size_t>(run)) % o.units.size()];
            const auto sample = RunStation(o, count);
            if (!sample || orvel::sim::StopSignal()) return 1;
            benches[count].push_back(*sample);
        }
        const auto child = RunChild(o);
        const auto minimal = RunMinimal(o);
        if (!child || !minimal || orvel::sim::StopSignal()) return 1;
        children.push_back(*child);
        minimals.push_back(*minimal);
    }

    auto column = [](const auto& samples, auto field) {
        std::vector<double> values;
        for (const auto& s : samples) values.push_back(field(s));
        return values;
    };
    std::printf("orvel-station benchmark (%s build): %d runs; each unit an orvel-sim --fw 2.42 --config blank "
                "--latency %s\n",
                ORVEL_BENCH_BUILD_TYPE, o.runs, o.latencyMs.c_str());
    std::printf("load average before %s, after %s (%ld cores: other work on the machine shows in every figure)\n\n",
                loadBefore.c_str(), LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));

    std::printf("orvel-station --once, median of the runs; CPU per unit in ms (the simulated units apart: on a\n"
                "real bench they are not on this computer)\n");
    std::printf("  units   wall s   ratio to 1   station  children  station+children   orvel-sim   wall s, run by run\n");
    const double one = Median(column(benches[o.units.front()], [](const StationSample& s) { return s.wallS; }));
    double ratioOfLargest = 0;
    for (int count : o.units) {
        const auto& samples = benches[count];
        const double wall = Median(column(samples, [](const StationSample& s) { return s.wallS; }));
        const double station = Median(column(samples, [](const StationSample& s) { return s.stationCpuS; })) / count;
        const double kids = Median(column(samples, [](const StationSample& s) { return s.childrenCpuS; })) / count;
        const double both =
            Median(column(samples, [](const StationSample& s) { return s.stationCpuS + s.childrenCpuS; })) / count;
        const double sims = Median(column(samples, [](const StationSample& s) { return s.simCpuS; })) / count;
        ratioOfLargest = wall / one;
        std::printf("  %5d  %7.2f   %8.2fx  %9.1f %9.1f %15.1f %12.1f  %s\n", count, wall, wall / one, station * 1e3,
                    kids * 1e3, both * 1e3, sims * 1e3,
                    List(column(samples, [](const StationSample& s) { return s.wallS; }), 1).c_str());
    }
    std::printf("  %d units take %.2f times one (goal: at most %.1f): %s\n\n", o.units.back(), ratioOfLargest,
                kWallGoal, ratioOfLargest <= kWallGoal ? "met" : "NOT met");

    const auto fwChild = column(children, [](const ChildSample& s) { return s.firmwareCpuS / kFirmwareBlocks; });
    const auto fwMinimal = column(minimals, [](const MinimalSample& s) { return s.firmwareCpuS / kFirmwareBlocks; });
    const auto wholeChild = column(children, [](const ChildSample& s) { return s.wholeCpuS / kAllBlocks; });
    const auto bothMinimal = column(minimals, [](const MinimalSample& s) { return s.bothCpuS / kAllBlocks; });
    const double cpuRatio = Median(fwChild) / Median(fwMinimal);
    std::printf("One OrvelTool --headless alone on one unit against the minimal client, median of the runs\n");
    std::printf("  CPU per firmware block, us        child %7.1f   minimal client %6.1f   ratio %.2fx (goal: at "
                "most %.0fx): %s\n",
                Median(fwChild) * 1e6, Median(fwMinimal) * 1e6, cpuRatio, kCpuGoal,
                cpuRatio <= kCpuGoal ? "met" : "NOT met");
    std::printf("      run by run                    child%s   minimal client%s\n", List(fwChild, 1e6, " %.1f").c_str(),
                List(fwMinimal, 1e6, " %.1f").c_str());
    std::printf("  CPU per uploaded block, us        child %7.1f   minimal client %6.1f   (%d firmware + %d\n"
                "    configuration blocks; the child's whole process: start-up, reads and verification included;\n"
                "    the client's two whole jobs)\n",
                Median(wholeChild) * 1e6, Median(bothMinimal) * 1e6, kFirmwareBlocks, kConfigBlocks);
    std::printf("  start-up to its first event       wall %6.1f ms   CPU %6.1f ms   run by run, wall:%s\n",
                Median(column(children, [](const ChildSample& s) { return s.startupWallS; })) * 1e3,
                Median(column(children, [](const ChildSample& s) { return s.startupCpuS; })) * 1e3,
                List(column(children, [](const ChildSample& s) { return s.startupWallS; }), 1e3, " %.1f").c_str());
    std::printf("  whole process CPU                 %6.1f ms\n",
                Median(column(children, [](const ChildSample& s) { return s.wholeCpuS; })) * 1e3);
    std::printf("  peak memory (max RSS)             %6.0f kB, of which its own (Private_Dirty, after the "
                "firmware) %.0f kB\n",
                Median(column(children, [](const ChildSample& s) { return static_cast<double>(s.maxRssKb); })),
                Median(column(children, [](const ChildSample& s) { return static_cast<double>(s.privateKb); })));
    return 0;
}
