// orvel-sim: a virtual Orvel unit on a pseudo-terminal. See UsageText() for what it does.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session_priority.h"
#include "sim/options.h"
#include "sim/raw_link.h"
#include "sim/summary.h"
#include "sim/text.h"
#include "sim/transmitter.h"
#include "sim/unit.h"
#include "sim/unit_frame.h"
#include "sim/virtual_port.h"

namespace orvel::sim {
namespace {

constexpr int64_t kIncompleteFrameMs = 200;  // a frame whose rest does not come in this time is dropped
constexpr int64_t kExitGraceMs = 300;         // after the last acknowledgement went out
// The longest single wait, even when every deadline is kNever.
constexpr int64_t kMaxPollMs = 1000;
constexpr int kWriteWaitMs = 100;             // for room in the port's queue
constexpr int64_t kHangupPauseMs = 50;
constexpr int64_t kReenumerateAfterAckMs = 20;  // the old device goes once the last ack is out

// Set by the handler, which runs only inside ppoll's wait, and tested at the top of each loop
// turn.
volatile sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

// Writes via a temporary file, so that FILE is either the old or the new image.
bool SaveFile(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    // Renaming the finished file over `path` swaps the image in one step on the same file system.
    // Any failure removes the partial file and leaves an older image as it was.
    const std::string temp = path + ".partial";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // close() flushes, so a short write, such as a full disk, shows in the stream state tested
        // next.
        out.close();
        if (!out) {
            error = "cannot write " + temp;
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Owns the loop that waits on the port's master side and its watch descriptor. Bytes go to the
// decoder, frames to the unit, and the unit's replies to the transmitter, which releases them when
// they are due. Deadlines are ms since start_, and kNever when unset.
class Simulator {
public:
    // tx_ is built before unit_ because unit_ takes its reply delay; the member declaration order
    // is what makes that hold.
    Simulator(const SimOptions& options, VirtualPort& port, uint64_t seed)
        : options_(options),
          port_(port),
          seed_(seed),
          start_(std::chrono::steady_clock::now()),
          tx_(options, seed, TraceFunction()),
          unit_(options, tx_.ReplyDelayMs(), TraceFunction()) {}

    int Run(const sigset_t& waitMask);

private:
    // Monotonic ms since construction, the time base of every deadline here.
    int64_t NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    }
    // None without --trace: the unit and the transmitter then spend nothing on trace lines,
    // which a benchmark with dozens of units would pay for on every frame.
    std::function<void(const std::string&)> TraceFunction() {
        // An empty function tells the unit and the transmitter not to build trace lines at all.
        if (!options_.trace) return {};
        return [this](const std::string& line) { Trace(line); };
    }
    void Trace(const std::string& line) const {
        if (!options_.trace) return;
        // Seconds with three decimals: 1234 ms prints as 1.234.
        std::printf("%9.3f %s\n", static_cast<double>(NowMs()) / 1000.0, line.c_str());
        std::fflush(stdout);
    }
    void Flush(int64_t nowMs);
    void ReadPort(int64_t nowMs);
    void OnDecoded(const DecodeEvent& e, int64_t nowMs);
    void OnSession(VirtualPort::Session s, int64_t nowMs);
    void OnUnitEvents(int64_t nowMs);
    void Reenumerate();

    const SimOptions& options_;
    VirtualPort& port_;
    const uint64_t seed_;
    const std::chrono::steady_clock::time_point start_;
    Transmitter tx_;
    SimUnit unit_;
    FrameDecoder decoder_;
    LinkCounters link_;
    int64_t lastByteMs_ = 0;
    int64_t exitAtMs_ = kNever;
    int64_t reenumerateAtMs_ = kNever;
    std::string firmwareNote_ = "no verified firmware received";
    int exitCode_ = 0;
};

// Writes every reply whose time has come. A reply that cannot be written within kWriteWaitMs is
// counted as lost and not tried again.
void Simulator::Flush(int64_t nowMs) {
    for (const auto& bytes : tx_.TakeDue(nowMs)) {
        if (WriteAll(port_.MasterFd(), bytes, kWriteWaitMs)) continue;
        ++link_.writesLost;
        Trace(Format("unit>tool write of %zu bytes lost: %s", bytes.size(), std::strerror(errno)));
    }
}

// Only a whole frame reaches the unit; every other kind is counted in link_ for the summary and
// traced.
void Simulator::OnDecoded(const DecodeEvent& e, int64_t nowMs) {
    using Kind = DecodeEvent::Kind;
    switch (e.kind) {
        case Kind::Frame:
            ++link_.framesIn;
            // Replies are queued before the unit's events are handled, so exit and re-enumeration
            // times count from the last reply now queued.
            for (Outgoing& out : unit_.OnFrame(e.command, e.payload, nowMs)) tx_.Send(std::move(out), nowMs);
            OnUnitEvents(nowMs);
            return;
        case Kind::Skipped:
            link_.bytesSkipped += static_cast<uint32_t>(e.bytes);
            Trace(Format("tool>unit ERROR %zu bytes before a start byte skipped", e.bytes));
            return;
        case Kind::BadLength:
            ++link_.badLengths;
            Trace("tool>unit ERROR start byte with a length over 1019: dropped");
            return;
        case Kind::BadSum:
            ++link_.badSums;
            Trace(Format("tool>unit ERROR command %u, %zu-byte frame: sum %06X, bytes add up to %06X: dropped", e.command,
                         e.bytes, e.sentSum, e.computedSum));
            return;
        case Kind::NotForUnit:
            ++link_.notForUnit;
            Trace(Format("tool>unit ERROR command %u, %zu-byte frame, address 0x%02X: destination %u is not the unit (1), "
                         "ignored",
                         e.command, e.bytes, e.address, e.address & 0x0F));
            return;
        case Kind::Incomplete:
            ++link_.incomplete;
            Trace(Format("tool>unit ERROR incomplete frame (%zu bytes) dropped: its rest did not come within %lld ms",
                         e.bytes, static_cast<long long>(kIncompleteFrameMs)));
            return;
    }
}

// Keeps reading until read gives no bytes or fails. Every chunk is stamped with the same time,
// which restarts the incomplete-frame timer.
void Simulator::ReadPort(int64_t nowMs) {
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = read(port_.MasterFd(), buf, sizeof buf);
        if (n <= 0) return;
        lastByteMs_ = nowMs;
        for (const DecodeEvent& e : decoder_.Feed(std::span<const uint8_t>(buf, static_cast<size_t>(n))))
            OnDecoded(e, nowMs);
    }
}

void Simulator::OnSession(VirtualPort::Session s, int64_t nowMs) {
    // Any other value means a program opened the port or the last one closed it; both end the
    // conversation.
    if (s == VirtualPort::Session::Unchanged) return;
    // Whatever the unit said to the previous conversation is of no use to the next.
    tx_.DropPending();
    port_.DiscardUnread();
    // A fresh decoder, so half a frame from the old conversation cannot join the first bytes of
    // the new one.
    decoder_.Reset();
    if (s == VirtualPort::Session::Opened) {
        Trace("---- port opened by a program: a new conversation");
        unit_.OnToolConnected(nowMs);
    } else {
        Trace("---- port closed by the last program that had it open");
        // As unplugging would: whoever held the port exclusively (and was killed before it
        // could let go) holds it no more.
        port_.ClearExclusive();
        unit_.OnToolDisconnected();
    }
}

// A failed firmware save is reported and makes the exit code 1, but the run goes on.
void Simulator::OnUnitEvents(int64_t nowMs) {
    for (UnitEvent e : unit_.TakeEvents()) {
        if (e == UnitEvent::FirmwareVerified) {
            const auto& fw = unit_.VerifiedFirmware();
            firmwareNote_ = Format("verified, %zu bytes", fw.size());
            if (!options_.saveFirmware.empty()) {
                std::string error;
                if (SaveFile(options_.saveFirmware, fw, error)) {
                    firmwareNote_ += ", saved to " + options_.saveFirmware;
                } else {
                    firmwareNote_ += ", NOT saved: " + error;
                    std::fprintf(stderr, "orvel-sim: %s\n", error.c_str());
                    exitCode_ = 1;
                }
            }
        }
        // The new device appears once the acknowledgement of the final block is out.
        if (e == UnitEvent::FirmwareVerified && options_.reenumerate)
            reenumerateAtMs_ = tx_.LastDueMs(nowMs) + kReenumerateAfterAckMs;
        // std::min keeps an exit already set earlier. The grace counts from the last reply queued,
        // so its acknowledgement goes out first: a last reply due at 5000 ms gives an exit at
        // 5300.
        const bool exitNow = (e == UnitEvent::FirmwareVerified && options_.exitAfterFirmware) ||
                             (e == UnitEvent::ConfigStored && options_.exitAfterConfig);
        if (exitNow) exitAtMs_ = std::min(exitAtMs_, tx_.LastDueMs(nowMs) + kExitGraceMs);
    }
}

void Simulator::Reenumerate() {
    // Cleared first, so a failed re-enumeration is not tried again on every turn.
    reenumerateAtMs_ = kNever;
    const std::string before = port_.TerminalName();
    if (const auto error = port_.Reenumerate()) {
        std::fprintf(stderr, "orvel-sim: %s\n", error->c_str());
        exitCode_ = 1;
        return;
    }
    // The old conversation went with the old device.
    tx_.DropPending();
    decoder_.Reset();
    unit_.OnToolDisconnected();
    Trace("---- re-enumerated: " + before + " is gone, the unit is now on " + port_.TerminalName());
    const std::string stable = port_.StableLink().empty() ? "" : ", and " + port_.StableLink();
    std::printf("orvel-sim: re-enumerated after the restart: %s%s -> %s\n", port_.LinkPath().c_str(), stable.c_str(),
                port_.TerminalName().c_str());
    std::fflush(stdout);
}

// Prints the port and unit details, then loops until a stop signal, the exit deadline or a failed
// wait, and always prints the summary.
int Simulator::Run(const sigset_t& waitMask) {
    std::printf("orvel-sim: unit on %s -> %s; hardware %u, firmware %u.%u, id %08X %08X %08X, configuration at 0x%08X (%s)%s\n",
                port_.LinkPath().c_str(), port_.TerminalName().c_str(), options_.hardwareType, options_.firmwareMajor,
                options_.firmwareMinor, options_.unitId[0], options_.unitId[1], options_.unitId[2], options_.configBase,
                options_.configSource.c_str(), options_.operationMode ? "; operation mode" : "");
    if (!port_.LinkNote().empty()) std::printf("orvel-sim: %s\n", port_.LinkNote().c_str());
    if (!port_.StableLink().empty())
        std::printf("orvel-sim: stable name %s -> %s\n", port_.StableLink().c_str(), port_.TerminalName().c_str());
    if (port_.WatchFd() < 0)
        std::printf("orvel-sim: cannot watch the port being opened; announcing from now on until the first frame\n");
    std::printf("orvel-sim: stop with Ctrl+C or SIGTERM\n");
    std::fflush(stdout);

    // Without a watch descriptor, session changes are never seen, so the unit acts as if a tool
    // were connected from the start.
    if (port_.WatchFd() < 0) unit_.OnToolConnected(NowMs());
    // Each turn runs the unit's timers, sends the due writes, checks the exit and re-enumeration
    // deadlines and an expired partial frame, then waits until the nearest deadline.
    while (!g_stop) {
        const int64_t now = NowMs();
        for (Outgoing& out : unit_.OnTick(now)) tx_.Send(std::move(out), now);
        Flush(now);
        // Tested after Flush, so the replies due by now still go out before the exit.
        if (now >= exitAtMs_) break;
        if (now >= reenumerateAtMs_) Reenumerate();
        if (decoder_.HasPartial() && now - lastByteMs_ >= kIncompleteFrameMs)
            if (const auto e = decoder_.Expire()) OnDecoded(*e, now);

        // For example, at now 1000 with the nearest deadline at 1040, the wait is 40 ms. A
        // deadline already past gives 0, and kNever alone gives kMaxPollMs.
        int64_t deadline = std::min({unit_.NextDeadline(), tx_.NextDueMs(), exitAtMs_, reenumerateAtMs_});
        if (decoder_.HasPartial()) deadline = std::min(deadline, lastByteMs_ + kIncompleteFrameMs);
        const int64_t waitMs = std::clamp<int64_t>(deadline - now, 0, kMaxPollMs);
        const timespec timeout{static_cast<time_t>(waitMs / 1000), static_cast<long>((waitMs % 1000) * 1000000)};

        pollfd fds[2] = {{port_.MasterFd(), POLLIN, 0}, {port_.WatchFd(), POLLIN, 0}};
        // ppoll waits under waitMask, which lacks the stop signals, so they are delivered only
        // during this wait. A signal ends the wait with EINTR, and the loop test then sees g_stop.
        const int ready = ppoll(fds, port_.WatchFd() >= 0 ? 2 : 1, &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "orvel-sim: waiting for the port failed: %s\n", std::strerror(errno));
            exitCode_ = 1;
            break;
        }
        const int64_t after = NowMs();
        // Session changes first: bytes of a new conversation must not be thrown away with
        // what the old one left behind.
        if (fds[1].revents & POLLIN) OnSession(port_.ReadWatch(), after);
        if (fds[0].revents & POLLIN) ReadPort(after);
        // The terminal side is held open here, so a hang-up should not happen; if it does,
        // do not spin on it.
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) usleep(kHangupPauseMs * 1000);
    }

    // Reached on every loop exit, so the counts and the summary come out whether the run stopped,
    // timed out or failed.
    link_.toolOpens = port_.Opens();
    const std::string summary = Summary(options_, seed_, unit_, tx_.Counters(), link_, firmwareNote_);
    std::fputs(summary.c_str(), stdout);
    std::fflush(stdout);
    return exitCode_;
}

// Exit codes: 0 after --help, 2 for bad options and link names, the port's own code for port
// errors, and otherwise the simulator's.
int Main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseOptions(args);
    if (parsed.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "orvel-sim: %s\nTry 'orvel-sim --help' for the options.\n", parsed.error.c_str());
        return 2;
    }
    const SimOptions& options = *parsed.options;
    // Started alone in a session at a lower priority (a benchmark's unit beside the
    // station's children), it stays there against other sessions too.
    CarryNicenessToSession();

    // The stop signals are taken only while waiting for the port, so that a loop turn is
    // never cut short and the summary always comes out whole.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
    // The mask in force before is kept in waitMask; once the stop signals are taken out of it, it
    // is the mask ppoll waits under.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(s, &sa, nullptr);
    }
    // Ignored, so a write to a port whose reader has gone fails with an error instead of ending
    // the program.
    signal(SIGPIPE, SIG_IGN);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&waitMask, s);

    std::string link = options.link;
    if (link.empty()) {
        auto chosen = DefaultLink(access("/dev", W_OK) == 0, CurrentUserPortPlaces());
        if (auto* error = std::get_if<PortError>(&chosen)) {
            std::fprintf(stderr, "orvel-sim: %s\n", error->message.c_str());
            return error->exitCode;
        }
        link = std::get<std::string>(chosen);
    }
    auto opened = VirtualPort::Open(link);
    if (auto* error = std::get_if<PortError>(&opened)) {
        std::fprintf(stderr, "orvel-sim: %s\n", error->message.c_str());
        return error->exitCode;
    }
    auto& port = *std::get<std::unique_ptr<VirtualPort>>(opened);
    if (!options.stableLink.empty())
        if (const auto error = port.AddStableLink(options.stableLink)) {
            std::fprintf(stderr, "orvel-sim: %s\n", error->c_str());
            return 2;
        }
    if (!options.reenumerateAs.empty())
        if (const auto error = port.ReserveNextLink(options.reenumerateAs)) {
            std::fprintf(stderr, "orvel-sim: %s\n", error->c_str());
            return 2;
        }
    // Without --seed a random seed is drawn; either way it goes to the transmitter and the
    // summary.
    const uint64_t seed = options.seed.value_or(std::random_device{}());
    Simulator sim(options, port, seed);
    // The port is owned by `opened`, which lives to the end of this function and so outlives sim.
    return sim.Run(waitMask);
}

}  // namespace
}  // namespace orvel::sim

int main(int argc, char** argv) { return orvel::sim::Main(argc, argv); }
