/*
 * Times a bare stop-and-wait upload of the firmware image and then the default configuration over
 * a raw terminal link, as a baseline for the full tool. Link owns the descriptor and a byte buffer
 * and cuts whole frames out of whatever read returns; AwaitAnnouncement and Upload both pull
 * frames through Link::Next, each with its own deadline. RunMinimalClient fixes the order: any
 * announcement, the firmware upload, an announcement from the restarted unit reporting the new
 * minor version, then the configuration. A timeout or an unexpected frame ends the run with
 * nullopt and a message in `error`.
 */
#include "bench/minimal_client.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "config/config_image.h"
#include "device/info_record.h"
#include "link/firmware/firmware_image.h"
#include "link/frame.h"
#include "link/upload_blocks.h"
#include "sim/raw_link.h"

namespace orvel::bench {

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAnnouncementBound = 5s;  // the unit announces itself every 500 ms
constexpr auto kAckBound = 2s;           // the tool would resend after 1.5 s
constexpr uint16_t kTransferId = 0x4D31;
constexpr int kWriteWaitMs = 1000;       // for room in the link's queue

struct Frame {
    uint8_t command = 0;
    std::vector<uint8_t> payload;
};

// The tool's end of the link, in raw mode.
class Link {
public:
    explicit Link(const std::string& path) : fd_(sim::OpenRawTerminal(path)) {}
    ~Link() {
        if (fd_ >= 0) close(fd_);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    bool Ok() const { return fd_ >= 0; }

    bool Send(std::span<const uint8_t> bytes) { return sim::WriteAll(fd_, bytes, kWriteWaitMs); }

    // The next well-formed frame for the tool, cut from the byte stream by its declared
    // length; nullopt when none is complete by `deadline` or the stream is damaged.
    std::optional<Frame> Next(Clock::time_point deadline) {
        for (;;) {
            if (buf_.size() >= kFrameOverheadBytes) {
                // Total size is the big-endian length in bytes 3 and 4 plus the fixed overhead:
                // bytes 0x01 0x00 give 256 + kFrameOverheadBytes. Until the overhead's worth of
                // bytes has arrived, the header cannot be read, so more is read first.
                const size_t size = ((size_t{buf_[3]} << 8) | buf_[4]) + kFrameOverheadBytes;
                if (buf_.size() >= size) {
                    const FrameCheck c = CheckFrame(std::span(buf_).first(size));
                    // Any verdict other than Ok is returned as nullopt, the same result a timeout
                    // gives.
                    if (c.verdict != FrameVerdict::Ok) return std::nullopt;
                    Frame f{c.command, {c.payload.begin(), c.payload.end()}};
                    // Only this frame's bytes are erased; anything read after it stays in buf_, so
                    // two frames that arrive in one read are returned by two calls.
                    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(size));
                    return f;
                }
            }
            // Time left is truncated to whole milliseconds for poll; a passed deadline gives a
            // negative count and ends the wait, while 0 ms still polls once without blocking.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left < 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            // An interrupted poll retries, and the time left is recomputed on the next pass; 0
            // from poll means the deadline passed.
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            std::array<uint8_t, 4096> chunk;
            const ssize_t n = read(fd_, chunk.data(), chunk.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of stream (0) and read errors other than EINTR and EAGAIN end the wait.
            if (n <= 0) return std::nullopt;
            buf_.insert(buf_.end(), chunk.begin(), chunk.begin() + n);
        }
    }

private:
    int fd_ = -1;
    std::vector<uint8_t> buf_;
};

// Waits for an information record; with `minor`, one that reports firmware 2.`minor`.
bool AwaitAnnouncement(Link& link, std::optional<uint8_t> minor, std::string& error) {
    const auto deadline = Clock::now() + kAnnouncementBound;
    // Non-information frames and records of another minor version are skipped; the deadline is
    // fixed once, so skipped frames do not extend it.
    while (auto f = link.Next(deadline)) {
        if (f->command != kCmdInfo) continue;
        const auto record = ParseInfoRecord(f->payload);
        if (record && (!minor || record->info.FirmwareMinor == *minor)) return true;
    }
    error = "no information record from the unit";
    return false;
}

// Stop-and-wait upload of `job`.
std::optional<JobTime> Upload(Link& link, TransferJob job, std::string& error) {
    job.BlockCount = static_cast<uint32_t>(UploadBlockCount(job.DataLength));
    job.TransferId = kTransferId;
    // Indexed by block number, so sent[0] stays unused, as MedianBlockInterval expects.
    std::vector<Clock::time_point> sent(job.BlockCount + 1);
    const auto start = Clock::now();
    const auto cpuStart = CpuNow();
    Clock::time_point firstAcked = start;
    std::chrono::nanoseconds cpuFirstAcked{0};
    UploadPayloadBuffer payloadBytes;
    std::array<uint8_t, kToolFrameBufferBytes> frameBytes;
    for (uint32_t block = 1; block <= job.BlockCount; ++block) {
        // Taken before the payload is built, so build time per block falls inside the intervals
        // that blockMedian measures.
        sent[block] = Clock::now();
        // Built as the tool builds them, on the stack: the baseline does no more work per block.
        const auto payload = UploadBlockPayloadInto(job, block, payloadBytes);
        if (!payload || !link.Send(BuildFrameInto(job.JobCode, *payload, frameBytes))) {
            error = "cannot send block " + std::to_string(block);
            return std::nullopt;
        }
        for (;;) {
            // The 2 s deadline is renewed on every pass, so each skipped information record
            // restarts the wait.
            const auto f = link.Next(Clock::now() + kAckBound);
            if (!f) {
                error = "no acknowledgement of block " + std::to_string(block);
                return std::nullopt;
            }
            if (f->command == kCmdInfo) continue;
            // The acknowledgement's first two payload bytes are the block number, big-endian:
            // block 300 must come back as 0x01 0x2C. Any other command or number aborts the
            // upload.
            if (f->command != kCmdAck || f->payload.size() < 2 ||
                ((uint32_t{f->payload[0]} << 8) | f->payload[1]) != block) {
                error = "unexpected reply (command " + std::to_string(f->command) + ") to block " + std::to_string(block);
                return std::nullopt;
            }
            break;
        }
        // Taken after block 1's acknowledgement has been matched, so afterFirst leaves out block
        // 1's round trip.
        if (block == 1) {
            firstAcked = Clock::now();
            cpuFirstAcked = CpuNow();
        }
    }
    const auto end = Clock::now();
    JobTime t;
    t.whole = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start);
    t.afterFirst = std::chrono::duration_cast<std::chrono::nanoseconds>(end - firstAcked);
    const auto cpuEnd = CpuNow();
    t.cpuAfterFirst = cpuEnd - cpuFirstAcked;
    t.cpuWhole = cpuEnd - cpuStart;
    t.blockMedian = MedianBlockInterval(sent);
    return t;
}

}  // namespace

std::optional<UploadTimes> RunMinimalClient(const std::string& path, std::string& error) {
    Link link(path);
    if (!link.Ok()) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    UploadTimes times;
    if (!AwaitAnnouncement(link, std::nullopt, error)) return std::nullopt;

    TransferJob firmware;
    firmware.JobCode = kCmdFirmwareBlock;
    firmware.Data = FirmwareImage;
    firmware.DataLength = kFirmwareImageBytes;
    firmware.XOR8 = kFirmwareXOR8;
    firmware.SUM32 = kFirmwareSUM32;
    const auto fw = Upload(link, firmware, error);
    if (!fw) return std::nullopt;
    times.firmware = *fw;

    // The firmware upload restarts the unit; only a record with kFirmwareVersionMinor shows the
    // new firmware is running before the configuration is sent.
    if (!AwaitAnnouncement(link, kFirmwareVersionMinor, error)) return std::nullopt;
    std::array<uint8_t, kConfigImageSize> image{};
    BuildConfigImage(kDefaultPresetFields, image);
    // Check values come from the image as built, so they match exactly the bytes uploaded.
    const ImageCheckValues check = ComputeCheckValues(image);
    TransferJob configuration;
    configuration.JobCode = kCmdConfigBlock;
    // Data points into the local array, which outlives the Upload call below.
    configuration.Data = image.data();
    configuration.DataLength = static_cast<uint32_t>(image.size());
    configuration.XOR8 = check.XOR8;
    configuration.SUM32 = check.SUM32;
    const auto cfg = Upload(link, configuration, error);
    if (!cfg) return std::nullopt;
    times.configuration = *cfg;
    return times;
}

}  // namespace orvel::bench
