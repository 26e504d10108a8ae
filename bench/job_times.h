#pragma once
// What either side measured of one upload job, and its one-line form between processes.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace orvel::bench {

struct JobTime {
    std::chrono::nanoseconds whole{0};       // job start (block 1 about to go) .. final block acknowledged
    std::chrono::nanoseconds afterFirst{0};  // block 1 acknowledged (the last time) .. final block acknowledged
    // Median over blocks k = 2 .. N-1 of the time from sending block k to sending block
    // k + 1: one round trip plus whatever the side does per block. Robust against the
    // few multi-millisecond scheduling gaps that a loaded machine puts into any run.
    std::chrono::nanoseconds blockMedian{0};
    std::chrono::nanoseconds cpuAfterFirst{0};  // CPU time of the side's process over afterFirst
    std::chrono::nanoseconds cpuWhole{0};       // CPU time of the side's process over whole
    // Times the tool's engine sent block 1 again because its acknowledgement came within
    // the first send's event pass (the engine then waits for the third tick, 1.5 s).
    int firstBlockStalls = 0;
};

struct UploadTimes {
    JobTime firmware;
    JobTime configuration;
};

inline std::chrono::nanoseconds CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Median of block-to-block intervals (k = 2 .. N-1) given the send time of each block.
template <typename TimePoint>
std::chrono::nanoseconds MedianBlockInterval(const std::vector<TimePoint>& sendTimes) {
    std::vector<std::chrono::nanoseconds> gaps;
    for (size_t k = 2; k + 1 < sendTimes.size(); ++k)  // index = block number; [0] unused
        gaps.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(sendTimes[k + 1] - sendTimes[k]));
    if (gaps.empty()) return std::chrono::nanoseconds(0);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
}

inline std::string Serialize(const JobTime& t) {
    return std::to_string(t.whole.count()) + " " + std::to_string(t.afterFirst.count()) + " " +
           std::to_string(t.blockMedian.count()) + " " + std::to_string(t.cpuAfterFirst.count()) + " " +
           std::to_string(t.cpuWhole.count()) + " " + std::to_string(t.firstBlockStalls);
}

inline std::optional<JobTime> ParseJobTime(std::istream& in) {
    long long whole = 0, afterFirst = 0, block = 0, cpu = 0, cpuWhole = 0;
    JobTime t;
    in >> whole >> afterFirst >> block >> cpu >> cpuWhole >> t.firstBlockStalls;
    if (!in) return std::nullopt;
    t.whole = std::chrono::nanoseconds(whole);
    t.afterFirst = std::chrono::nanoseconds(afterFirst);
    t.blockMedian = std::chrono::nanoseconds(block);
    t.cpuAfterFirst = std::chrono::nanoseconds(cpu);
    t.cpuWhole = std::chrono::nanoseconds(cpuWhole);
    return t;
}

}  // namespace orvel::bench
