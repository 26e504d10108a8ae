// upload_bench: the tool's block upload against a minimal stop-and-wait client, both on a
// simulated unit behind a pseudo-terminal. See bench/README.md.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/job_times.h"
#include "bench/minimal_client.h"
#include "bench/tool_side.h"
#include "link/firmware/firmware_image.h"
#include "link/upload_blocks.h"
#include "sim/child_process.h"

namespace orvel::bench {

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::ChildProcess;
using sim::ReadText;
using sim::TempDir;

constexpr int kDefaultRuns = 5;
constexpr auto kSimStartBound = 5s;
constexpr auto kSimExitBound = 5s;
constexpr auto kToolStartBound = 30s;
constexpr auto kToolRunBound = 180s;
// Both block counts come from byte sizes through UploadBlockCount, and the configuration image is
// 2032 bytes. Both sides and the unit's summary check use these counts.
constexpr uint32_t kConfigBlocks = static_cast<uint32_t>(UploadBlockCount(2032));
constexpr uint32_t kFirmwareBlocks = static_cast<uint32_t>(UploadBlockCount(kFirmwareImageBytes));

struct Options {
    int runs = kDefaultRuns;
    std::string sim = ORVEL_BINARY_DIR "/orvel-sim";
};

const char* kUsage =
    "usage: upload_bench [--runs N] [--sim PATH]\n"
    "  Times the firmware upload (1,873 blocks) and the configuration write (44 blocks) of\n"
    "  OrvelTool's window (offscreen, Qt serial port) against a minimal stop-and-wait client,\n"
    "  each run of each side on a fresh orvel-sim unit behind a pseudo-terminal, and prints\n"
    "  the medians, their ratio, the tool's added time per block and the tool process's peak\n"
    "  resident memory.\n"
    "  --runs N     runs of each side (default 5)\n"
    "  --sim PATH   the simulator (default: the one of this build)\n";

// An unknown argument, or a flag without its value, fails the whole parse, and main then prints
// the usage and returns 2.
std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(argv[++i], &end, 10);
            // Only a whole decimal from 1 to 1000 is accepted. For example, "5x", "0" and values
            // out of long's range (errno set) are rejected.
            if (errno != 0 || *end != '\0' || n < 1 || n > 1000) return std::nullopt;
            o.runs = static_cast<int>(n);
        } else if (a == "--sim" && i + 1 < argc) {
            o.sim = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return o;
}

std::string SelfPath() {
    char path[PATH_MAX] = {};
    // readlink does not terminate the buffer, so only the returned length is used. The result is
    // empty on failure. The path lets the benchmark start its own binary as the tool side.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string LoadAverage() {
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A simulated unit with firmware 2.42 on a link in its own folder.
class Unit {
public:
    // The members are built in declaration order: dir_ first, then link_ inside it, then child_,
    // whose arguments use link_. Each Unit therefore gets its own folder and a simulator with its
    // output going to files there.
    explicit Unit(const Options& o)
        : link_(dir_.File("ttyORVEL")),
          child_(ChildProcess::WithOutputFiles(o.sim, {"--link", link_, "--fw", "2.42"}, dir_.File("sim.out"),
                                               dir_.File("sim.err"))) {}
    const std::string& Link() const { return link_; }

    std::string Start() {
        // sim.out is polled every 5 ms until the simulator writes "stop with". Start fails on
        // timeout, or if the child has already exited, and reports its standard error.
        if (!dir_.Ok() || !child_.Started()) return "cannot start the simulator";
        const auto end = Clock::now() + kSimStartBound;
        while (ReadText(dir_.File("sim.out")).find("stop with") == std::string::npos) {
            if (Clock::now() >= end || child_.WaitExit(0s)) return "simulator did not come up: " + Errors();
            usleep(5000);
        }
        return {};
    }
    // Stops the unit and checks from its summary that both images arrived whole and
    // verified; `resends` gets how many blocks of each it received more than once.
    std::string Finish(std::array<int, 2>& resends) {
        // A non-zero status from Terminate, including a timeout, fails the run before the summary
        // is read.
        if (child_.Terminate(kSimExitBound) != 0) return "simulator did not end cleanly: " + Errors();
        const std::string out = ReadText(dir_.File("sim.out"));
        const auto firmware = Resends(out, "firmware, transfer id", kFirmwareBlocks);
        const auto configuration = Resends(out, "configuration, transfer id", kConfigBlocks);
        if (!firmware || !configuration) return "the unit did not receive both images whole:\n" + out;
        resends = {*firmware, *configuration};
        return {};
    }

private:
    // From the summary line of a verified upload of `blocks` blocks: its resends.
    static std::optional<int> Resends(const std::string& summary, const std::string& kind, uint32_t blocks) {
        // A line counts only if it has the kind, the whole-count phrase and "check values match".
        // Example: for 44 blocks it must contain "44 blocks: 44 received".
        const std::string whole = std::to_string(blocks) + " blocks: " + std::to_string(blocks) + " received";
        std::istringstream lines(summary);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find(kind) == std::string::npos || line.find(whole) == std::string::npos ||
                line.find("check values match") == std::string::npos)
                continue;
            const size_t at = line.find("(+");
            // With no "(+" the line means no resends. Otherwise atoi reads the digits after it
            // until the first non-digit, so "(+2 ..." gives 2.
            return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 2);
        }
        return std::nullopt;
    }
    std::string Errors() const { return ReadText(dir_.File("sim.err")); }

    TempDir dir_{"orvel-bench"};
    std::string link_;
    ChildProcess child_;
};

struct Samples {
    std::vector<JobTime> firmware, configuration;
    std::array<int, 2> resends{};  // blocks the unit received more than once, all runs
};

std::string RunTool(ChildProcess& tool, const Options& o, Samples& out) {
    // Each run gets a fresh unit. The unit is stopped and its summary checked only after the tool
    // side replies. Samples and resends are added only when every step succeeds, so a failed run
    // adds nothing.
    Unit unit(o);
    if (auto e = unit.Start(); !e.empty()) return e;
    if (!tool.WriteLine("run " + unit.Link())) return "the tool side has gone";
    const auto reply = tool.ReadLine(kToolRunBound);
    if (!reply) return "no answer from the tool side";
    std::istringstream in(*reply);
    std::string verdict;
    in >> verdict;
    // The two job times are read in the order the tool side writes them: firmware, then
    // configuration.
    const auto firmware = ParseJobTime(in);
    const auto configuration = ParseJobTime(in);
    if (verdict != "ok" || !firmware || !configuration) return "tool side: " + *reply;
    std::array<int, 2> resends{};
    if (auto e = unit.Finish(resends); !e.empty()) return e;
    out.resends[0] += resends[0];
    out.resends[1] += resends[1];
    out.firmware.push_back(*firmware);
    out.configuration.push_back(*configuration);
    return {};
}

std::string RunMinimal(const Options& o, Samples& out) {
    Unit unit(o);
    if (auto e = unit.Start(); !e.empty()) return e;
    std::string error;
    const auto times = RunMinimalClient(unit.Link(), error);
    if (!times) return "minimal client: " + error;
    std::array<int, 2> resends{};
    if (auto e = unit.Finish(resends); !e.empty()) return e;
    // Resends by the tool are summed for the report, but any resend by the minimal client fails
    // the run.
    if (resends[0] + resends[1] != 0) return "minimal client: the unit received blocks twice";
    out.firmware.push_back(times->firmware);
    out.configuration.push_back(times->configuration);
    return {};
}

// ------------------------------------------------------------------ report

constexpr double kGoalAddedUs = 50;  // per block, over the minimal client

using Field = std::function<std::chrono::nanoseconds(const JobTime&)>;

// Median over the runs of `field`, in microseconds.
double MedianUs(const std::vector<JobTime>& jobs, const Field& field) {
    // Nanoseconds are turned into microseconds and sorted. An even count averages the middle two
    // values. Example: 10, 30, 20 gives 20; 10, 20, 30, 40 gives 25.
    std::vector<double> v;
    for (const JobTime& j : jobs) v.push_back(static_cast<double>(field(j).count()) / 1e3);
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string ListMs(const std::vector<JobTime>& jobs, const Field& field) {
    std::string s;
    char buf[32];
    for (const JobTime& j : jobs) {
        // Each value is written in milliseconds with one decimal, separated by single spaces, with
        // no leading space before the first.
        std::snprintf(buf, sizeof buf, s.empty() ? "%.1f" : " %.1f", static_cast<double>(field(j).count()) / 1e6);
        s += buf;
    }
    return s;
}

// A job's medians in ms, their ratio, and the tool's added time per block in µs.
void JobRow(const char* name, uint32_t blocks, const std::vector<JobTime>& tool, const std::vector<JobTime>& minimal,
            const Field& field) {
    // Example: a tool median of 200 ms against 150 ms over 1873 blocks prints a ratio of 1.33 and
    // about 26.7 µs added per block. The ratio prints 0 when the minimal median is 0.
    const double t = MedianUs(tool, field), m = MedianUs(minimal, field);
    std::printf("  %-27s %6u %9.2f %11.2f %8.2f %10.1f\n", name, blocks, t / 1e3, m / 1e3, m > 0 ? t / m : 0.0,
                (t - m) / blocks);
}

// Per-block figures in µs: tool, minimal, added; returns the added time.
double BlockRow(const char* name, const std::vector<JobTime>& tool, const std::vector<JobTime>& minimal,
                const Field& field, uint32_t blocks) {
    // Callers pass 1 for fields that are already per block (blockMedian) and the block count for
    // totals such as CPU time.
    const double t = MedianUs(tool, field) / blocks, m = MedianUs(minimal, field) / blocks;
    std::printf("  %-27s %9.1f %11.1f %10.1f\n", name, t, m, t - m);
    return t - m;
}

int Stalls(const std::vector<JobTime>& jobs) {
    int n = 0;
    for (const JobTime& j : jobs) n += j.firstBlockStalls;
    return n;
}

void Report(const Options& o, const Samples& t, const Samples& m, long rssKb, const std::string& loadBefore) {
    // Each Field picks one JobTime member, so the same row functions serve every column set.
    const Field whole = [](const JobTime& j) { return j.whole; };
    const Field afterFirst = [](const JobTime& j) { return j.afterFirst; };
    const Field perBlock = [](const JobTime& j) { return j.blockMedian; };
    const Field cpu = [](const JobTime& j) { return j.cpuAfterFirst; };
    std::printf("OrvelTool upload benchmark (%s build): %d runs per side, each on a fresh orvel-sim unit\n",
                ORVEL_BENCH_BUILD_TYPE, o.runs);
    std::printf("load average before %s, after %s (2 cores: other work on the machine shows in wall times)\n\n",
                loadBefore.c_str(), LoadAverage().c_str());

    std::printf("Wall time, median of the runs\n  %-27s %6s %9s %11s %8s %10s\n", "", "blocks", "tool ms",
                "minimal ms", "ratio", "added us/block");
    JobRow("firmware, whole job", kFirmwareBlocks, t.firmware, m.firmware, whole);
    JobRow("firmware, blocks 2..N", kFirmwareBlocks - 1, t.firmware, m.firmware, afterFirst);
    JobRow("configuration, whole job", kConfigBlocks, t.configuration, m.configuration, whole);
    JobRow("configuration, blocks 2..N", kConfigBlocks - 1, t.configuration, m.configuration, afterFirst);

    std::printf("\nPer block, us: median time from sending one block to sending the next (blocks 2..N-1),\n"
                "median of the runs; CPU time of each side's process over blocks 2..N, median of the runs\n"
                "  %-27s %9s %11s %10s\n", "", "tool", "minimal", "added");
    // Only these two block-to-block figures decide the goal verdict below. The CPU rows are
    // printed only.
    const double fw = BlockRow("firmware, block to block", t.firmware, m.firmware, perBlock, 1);
    const double cfg = BlockRow("configuration, block to block", t.configuration, m.configuration, perBlock, 1);
    BlockRow("firmware, CPU", t.firmware, m.firmware, cpu, kFirmwareBlocks - 1);
    BlockRow("configuration, CPU", t.configuration, m.configuration, cpu, kConfigBlocks - 1);

    std::printf("\nTool's added time per block (block to block): firmware %.1f us, configuration %.1f us "
                "(goal: at most %.0f us): %s\n",
                fw, cfg, kGoalAddedUs, fw <= kGoalAddedUs && cfg <= kGoalAddedUs ? "met" : "NOT met");
    std::printf("Tool peak resident memory: %ld kB (ru_maxrss of the tool's process)\n", rssKb);
    std::printf("Blocks the unit received twice from the tool: firmware %d, configuration %d; of these, first-block\n"
                "stalls (block 1 acknowledged within its own send goes again on the third tick, 1.5 s later, as the\n"
                "engine's rules say): firmware %d, configuration %d\n",
                t.resends[0], t.resends[1], Stalls(t.firmware), Stalls(t.configuration));
    std::printf("\nWhole jobs, ms, run by run\n");
    std::printf("  tool firmware          %s\n", ListMs(t.firmware, whole).c_str());
    std::printf("  minimal firmware       %s\n", ListMs(m.firmware, whole).c_str());
    std::printf("  tool configuration     %s\n", ListMs(t.configuration, whole).c_str());
    std::printf("  minimal configuration  %s\n", ListMs(m.configuration, whole).c_str());
}

int Run(const Options& o) {
    // With SIGPIPE ignored, writing to a tool side that has died makes WriteLine fail instead of
    // ending the benchmark.
    signal(SIGPIPE, SIG_IGN);
    sim::KillChildrenOnStopSignals();
    TempDir dir{"orvel-bench"};
    // One tool process serves every run, so the peak memory reported at the end covers all of
    // them.
    ChildProcess tool = ChildProcess::WithPipes(SelfPath(), {"--tool-side", dir.Path().string()}, dir.File("tool.err"));
    const auto ready = tool.ReadLine(kToolStartBound);
    if (!ready || *ready != "ready") {
        std::fprintf(stderr, "upload_bench: the tool side did not start: %s\n", ReadText(dir.File("tool.err")).c_str());
        return 1;
    }
    // The load is sampled before the first run, and again when the report is printed.
    const std::string loadBefore = LoadAverage();
    Samples toolSamples, minimalSamples;
    for (int run = 0; run < o.runs; ++run) {
        // Alternate which side goes first, so that a slow drift of the machine hits both.
        for (int side = 0; side < 2; ++side) {
            // Run 0 goes tool then minimal, run 1 goes minimal then tool, and so on.
            const bool toolNow = (side == 0) == (run % 2 == 0);
            const std::string error = toolNow ? RunTool(tool, o, toolSamples) : RunMinimal(o, minimalSamples);
            // A stop signal ends the benchmark without a report, whatever the side returned.
            if (sim::StopSignal()) return 1;
            if (error.empty()) continue;
            std::fprintf(stderr, "upload_bench: run %d, %s side: %s\n", run + 1, toolNow ? "tool" : "minimal",
                         error.c_str());
            // The first failure ends the benchmark with status 1, and the tool side's standard
            // error is shown with it.
            const std::string err = ReadText(dir.File("tool.err"));
            if (!err.empty()) std::fprintf(stderr, "tool side's standard error:\n%s\n", err.c_str());
            return 1;
        }
    }
    // rssKb stays -1 when "quit" cannot be sent or the reply does not start with "rss ".
    long rssKb = -1;
    if (tool.WriteLine("quit"))
        if (const auto line = tool.ReadLine(kToolStartBound); line && line->rfind("rss ", 0) == 0)
            rssKb = std::atol(line->c_str() + 4);
    tool.WaitExit(kSimExitBound);
    Report(o, toolSamples, minimalSamples, rssKb, loadBefore);
    return 0;
}

}  // namespace
}  // namespace orvel::bench

int main(int argc, char** argv) {
    using namespace orvel::bench;
    // The child role gets the same block counts as the parent, so both check the same numbers.
    if (argc == 3 && std::string_view(argv[1]) == "--tool-side")
        return ToolSideMain(argv[0], argv[2], kFirmwareBlocks, kConfigBlocks);
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const auto options = Parse(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const int status = Run(*options);
    if (const int signal = orvel::sim::StopSignal()) {
        // Restoring the default action before re-raising lets the process end by that signal, so
        // its parent sees how it stopped.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}
