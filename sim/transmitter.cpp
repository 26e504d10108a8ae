/*
 * Decides what becomes of each outgoing frame and holds the accepted bytes in a queue ordered by
 * due time until TakeDue hands them out. Send applies the configured faults to replies in a fixed
 * order: silence, drop, corruption, merging, latency, then splitting, and counts each one. Frames
 * that are not replies, such as announcements, skip every fault except silence. One generator,
 * seeded at construction, feeds both drop and corruption, so the same seed repeats a run.
 */
#include "sim/transmitter.h"

#include <algorithm>

namespace orvel::sim {

Transmitter::Transmitter(const SimOptions& options, uint64_t seed, TraceFn trace)
    : options_(options), trace_(std::move(trace)), rng_(seed) {}

bool Transmitter::Chance(double p) {
    // No draw for a fault that is off, so that a seed repeats a run whatever else is set.
    if (p <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

void Transmitter::Enqueue(int64_t dueMs, std::vector<uint8_t> bytes) {
    // Writes keep their order even when a later one is due earlier (an announcement
    // behind a delayed reply).
    if (!queue_.empty()) dueMs = std::max(dueMs, queue_.back().dueMs);
    queue_.push_back({dueMs, std::move(bytes)});
}

void Transmitter::Send(Outgoing out, int64_t nowMs) {
    std::string line;
    if (trace_) line = "unit>tool " + out.text + " (" + std::to_string(out.frame.size()) + "-byte frame)";
    auto trace = [&](const std::string& tail) {
        if (trace_) trace_(line + tail);
    };
    if (options_.silent) {
        ++counters_.silenced;
        trace(" [not sent: --silent]");
        return;
    }
    if (!out.reply) {
        trace("");
        Enqueue(nowMs, std::move(out.frame));
        return;
    }
    if (Chance(options_.dropProbability)) {
        ++counters_.dropped;
        trace(" [dropped]");
        return;
    }
    std::string faults;
    if (Chance(options_.corruptProbability)) {
        // Corruption comes before merging, so a merged frame carries the flipped byte in both
        // copies.
        const size_t at = std::uniform_int_distribution<size_t>(0, out.frame.size() - 1)(rng_);
        out.frame[at] ^= 0xFF;
        ++counters_.corrupted;
        faults += " [byte " + std::to_string(at) + " flipped]";
    }
    if (options_.merge) {
        const std::vector<uint8_t> copy = out.frame;
        out.frame.insert(out.frame.end(), copy.begin(), copy.end());
        ++counters_.merged;
        faults += " [written twice in one write]";
    }
    int64_t due = nowMs + out.afterMs;
    if (options_.latencyMs > 0) {
        due += options_.latencyMs;
        ++counters_.delayed;
        if (trace_) faults += " [delayed " + std::to_string(options_.latencyMs) + " ms]";
    }
    // Splitting comes after merging: a 10-byte reply with --merge becomes 20 bytes and is written
    // as 10 bytes at the due time and 10 bytes kSplitGapMs later.
    if (options_.split && out.frame.size() >= 2) {
        const auto half = static_cast<std::ptrdiff_t>(out.frame.size() / 2);
        ++counters_.split;
        faults += " [split " + std::to_string(half) + "+" + std::to_string(out.frame.size() - half) + ", " +
                  std::to_string(kSplitGapMs) + " ms apart]";
        Enqueue(due, std::vector<uint8_t>(out.frame.begin(), out.frame.begin() + half));
        Enqueue(due + kSplitGapMs, std::vector<uint8_t>(out.frame.begin() + half, out.frame.end()));
    } else {
        Enqueue(due, std::move(out.frame));
    }
    trace(faults);
}

std::vector<std::vector<uint8_t>> Transmitter::TakeDue(int64_t nowMs) {
    std::vector<std::vector<uint8_t>> due;
    // Enqueue never lets a due time fall below the previous one, so the queue stays sorted and the
    // loop can stop at the first entry not yet due.
    while (!queue_.empty() && queue_.front().dueMs <= nowMs) {
        due.push_back(std::move(queue_.front().bytes));
        queue_.pop_front();
    }
    return due;
}

}  // namespace orvel::sim
