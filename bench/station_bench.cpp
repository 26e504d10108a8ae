// station_bench: orvel-station serving eight simulated units at once against one alone, and
// the CPU time the headless tool spends per uploaded block against the minimal client's.
// Every unit needs the firmware and a repair (orvel-sim --fw 2.42 --config blank) and answers
// with a USB-like latency. Not a test: run it through bench/run_station.sh.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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
constexpr auto kSimStartBound = 5s;
constexpr auto kStationBound = 300s;

struct Options {
    std::string bin = ORVEL_BINARY_DIR;
    int runs = 3;
    int units = 8;
    std::string latencyMs = "2";
};

class Unit {
public:
    Unit(const Options& o, std::vector<std::string> extra)
        : link_(dir_.File("ttyORVEL")),
          child_(ChildProcess::WithOutputFiles(o.bin + "/orvel-sim", Args(o, std::move(extra)), dir_.File("sim.out"),
                                               dir_.File("sim.err"))) {}
    const std::string& Link() const { return link_; }
    bool Start() {
        const auto end = Clock::now() + kSimStartBound;
        while (ReadText(dir_.File("sim.out")).find("stop with") == std::string::npos) {
            if (Clock::now() >= end || child_.WaitExit(0s)) return false;
            usleep(5000);
        }
        return true;
    }
    // Both images arrived whole and verified.
    bool Finish() {
        child_.Terminate(5s);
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

double ChildrenCpuS() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
double SelfCpuS() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wallS = 0;
    double cpuS = 0;  // of the process and every child it reaped
};

// orvel-station --once over `count` fresh units; nullopt when a unit was not served whole.
std::optional<Sample> RunStation(const Options& o, int count) {
    std::vector<std::unique_ptr<Unit>> units;
    std::string ports;
    for (int i = 0; i < count; ++i) {
        units.push_back(std::make_unique<Unit>(o, std::vector<std::string>{"--config", "blank"}));
        if (!units.back()->Start()) return std::nullopt;
        ports += (i ? "," : "") + units.back()->Link();
    }
    TempDir work("orvel-station-bench");
    const double cpuBefore = ChildrenCpuS();
    const auto start = Clock::now();
    ChildProcess station = ChildProcess::WithOutputFiles(
        o.bin + "/orvel-station",
        {"--once", "--ports", ports, "--record", work.File("record.csv")}, work.File("out"), work.File("err"));
    const auto status = station.WaitExit(kStationBound);
    Sample sample{std::chrono::duration<double>(Clock::now() - start).count(), ChildrenCpuS() - cpuBefore};
    bool whole = status == 0;
    for (auto& unit : units) whole = unit->Finish() && whole;
    if (!whole) {
        std::fprintf(stderr, "station_bench: station status %d\n%s%s", status.value_or(-1),
                     ReadText(work.File("out")).c_str(), ReadText(work.File("err")).c_str());
        return std::nullopt;
    }
    return sample;
}

// The headless tool alone on one unit: its CPU time, start-up and identification included.
std::optional<double> RunChild(const Options& o) {
    Unit unit(o, {"--config", "blank"});
    if (!unit.Start()) return std::nullopt;
    TempDir work("orvel-station-bench");
    const double before = ChildrenCpuS();
    ChildProcess child = ChildProcess::WithOutputFiles(o.bin + "/OrvelTool", {"--headless", "--port", unit.Link()},
                                                       work.File("out"), work.File("err"));
    const auto status = child.WaitExit(kStationBound);
    const double cpu = ChildrenCpuS() - before;
    if (!unit.Finish() || status != 0) return std::nullopt;
    return cpu;
}

// The minimal client's CPU time over the same two uploads, whole jobs.
std::optional<double> RunMinimal(const Options& o) {
    Unit unit(o, {});
    if (!unit.Start()) return std::nullopt;
    std::string error;
    const double before = SelfCpuS();
    const auto times = orvel::bench::RunMinimalClient(unit.Link(), error);
    const double cpu = SelfCpuS() - before;
    if (!times || !unit.Finish()) {
        std::fprintf(stderr, "station_bench: minimal client: %s\n", error.c_str());
        return std::nullopt;
    }
    return cpu;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string List(const std::vector<double>& values, double scale) {
    std::string text;
    for (double v : values) {
        char item[32];
        std::snprintf(item, sizeof item, " %.2f", v * scale);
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) o.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--units" && i + 1 < argc) o.units = std::max(2, std::atoi(argv[++i]));
        else if (arg == "--latency" && i + 1 < argc) o.latencyMs = argv[++i];
        else if (arg == "--bin" && i + 1 < argc) o.bin = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: station_bench [--runs N] [--units N] [--latency MS] [--bin BUILD_FOLDER]\n"
                         "  orvel-station on N units at once against one alone (orvel-sim --fw 2.42\n"
                         "  --config blank --latency MS), and the headless tool's CPU time per uploaded\n"
                         "  block against the minimal client's\n");
            return 2;
        }
    }
    orvel::sim::KillChildrenOnStopSignals();
    const std::string loadBefore = LoadAverage();
    std::vector<double> one, many, oneCpu, manyCpu, child, minimal;
    for (int run = 0; run < o.runs; ++run) {
        // Alternate which goes first, so a slow spell of the machine does not favour one side.
        for (int side = 0; side < 2; ++side) {
            const bool alone = (side == 0) == (run % 2 == 0);
            const auto sample = RunStation(o, alone ? 1 : o.units);
            if (!sample || orvel::sim::StopSignal()) return 1;
            (alone ? one : many).push_back(sample->wallS);
            (alone ? oneCpu : manyCpu).push_back(sample->cpuS);
        }
        const auto childCpu = RunChild(o);
        const auto minimalCpu = RunMinimal(o);
        if (!childCpu || !minimalCpu || orvel::sim::StopSignal()) return 1;
        child.push_back(*childCpu);
        minimal.push_back(*minimalCpu);
    }
    constexpr double kBlocks = kFirmwareBlocks + kConfigBlocks;
    const double ratio = Median(many) / Median(one);
    std::printf("orvel-station benchmark (%s build): %d runs; units at orvel-sim --fw 2.42 --config blank --latency %s\n",
                ORVEL_BENCH_BUILD_TYPE, o.runs, o.latencyMs.c_str());
    std::printf("load average before %s, after %s (%ld cores)\n\n", loadBefore.c_str(), LoadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("Wall time of orvel-station --once, median, s\n");
    std::printf("  1 unit        %7.2f   runs:%s\n", Median(one), List(one, 1).c_str());
    std::printf("  %d units       %7.2f   runs:%s\n", o.units, Median(many), List(many, 1).c_str());
    std::printf("  ratio %.2fx (goal: at most 1.3x): %s\n\n", ratio, ratio <= 1.3 ? "met" : "NOT met");
    std::printf("CPU time per uploaded block (%d firmware + %d configuration), median, us\n", kFirmwareBlocks,
                kConfigBlocks);
    std::printf("  headless child, whole process      %7.1f   runs:%s\n", Median(child) / kBlocks * 1e6,
                List(child, 1e6 / kBlocks).c_str());
    std::printf("  minimal client, both whole jobs    %7.1f   runs:%s\n", Median(minimal) / kBlocks * 1e6,
                List(minimal, 1e6 / kBlocks).c_str());
    std::printf("  station + children, 1 unit         %7.1f\n", Median(oneCpu) / kBlocks * 1e6);
    std::printf("  station + children, %d units        %7.1f   (per block of all units)\n", o.units,
                Median(manyCpu) / (kBlocks * o.units) * 1e6);
    return 0;
}
