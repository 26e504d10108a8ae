// orvel-sim as the tool meets it: a child process with a link to a pseudo-terminal,
// spoken to through plain POSIX I/O. Every case starts its own simulator on a link in its
// own temporary folder and kills and reaps exactly that child, whatever happens.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "config/config_image.h"
#include "link/frame.h"
#include "platform/qt_serial_port.h"
#include "sim/raw_link.h"
#include "sim_harness.h"

namespace orvel {
namespace {

using Bytes = std::vector<uint8_t>;
using Image = std::array<uint8_t, kConfigImageSize>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using testing::ReadText;
using testing::SimProcess;
using testing::TempDir;

// Bounds for things that normally take milliseconds, generous for a loaded machine.
constexpr auto kStartBound = 5s;
// Bound on waiting for one frame from the unit: an announcement, an acknowledgement or a read
// reply. NextReply shares one such deadline across every announcement it skips.
constexpr auto kReplyBound = 3s;
// Bound on waiting for the simulator to exit on its own (an --exit-after option, a bad command
// line) or after Terminate.
constexpr auto kExitBound = 5s;
// How long to listen when nothing is to come (a silent unit, a dropped reply).
constexpr auto kQuietSpan = 800ms;

// Wire constants, restated here on purpose.
constexpr uint8_t kInfo = 4, kAck = 2, kNack = 3, kRead = 7, kFirmware = 1, kConfig = 6, kNotice = 11;
// The configuration base address the simulator reports without --config-base; ReadConfiguration
// reads from it, and the "defaults" announcement case expects it at payload offset 41.
constexpr uint32_t kDefaultBase = 4096;

// One frame as the Client cut it from the stream. The verdict comes from CheckFrame, or is
// BadStart or TruncatedOrBadSum when the bytes could not be cut into a frame; the payload is
// filled only for frames that CheckFrame saw.
struct Received {
    FrameVerdict verdict = FrameVerdict::TooShort;
    uint8_t address = 0;
    uint8_t command = 0;
    Bytes payload;
};

// The tool's end of the port, in raw mode. Frames from the unit are cut from the byte
// stream by their declared length, so that replies glued together are seen one by one.
class Client {
public:
    // IsOpen reports whether the descriptor from OpenRawTerminal is non-negative; the tests check
    // it after every opening.
    explicit Client(const std::string& path) : fd_(sim::OpenRawTerminal(path)) {}
    // Closing on destruction is what lets a test drop its Client (s.client = nullptr) to close the
    // port and make the simulator see the last program go.
    ~Client() { Close(); }
    // Not copyable, because two copies would close the same descriptor.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Resetting to -1 keeps the destructor from closing a descriptor already closed here.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // A short or failed write is a fatal failure, but ASSERT only returns from Send, so the caller
    // goes on to wait for a reply that will not come.
    void Send(const Bytes& frame) {
        ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // The next frame, or nullopt when none is complete within `bound`.
    std::optional<Received> Next(Clock::duration bound) {
        // Order of steps: take a frame already buffered, else wait with what is left of the bound
        // for more bytes. When waiting yields nothing, try the buffer once more. Any bytes still
        // left then are handed over as one broken frame.
        const auto end = Clock::now() + bound;
        for (;;) {
            if (auto f = TakeFrame()) return f;
            // Truncated to whole milliseconds, so under 1 ms left counts as none and ends the
            // wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left > 0 && Fill(static_cast<int>(left))) continue;
            if (auto f = TakeFrame()) return f;
            // Nothing buffered at all: no frame, as opposed to a broken one.
            if (buf_.empty()) return std::nullopt;
            // The start of a frame whose rest never came (its length byte may be damaged).
            Received broken{FrameVerdict::TruncatedOrBadSum, buf_.size() > 1 ? buf_[1] : uint8_t{0},
                            buf_.size() > 2 ? buf_[2] : uint8_t{0}, {}};
            // The partial bytes are dropped so that the next call starts on fresh input rather
            // than on the remains of this frame.
            buf_.clear();
            return broken;
        }
    }
    // The next frame other than an announcement.
    std::optional<Received> NextReply(Clock::duration bound) {
        // Only well-formed info frames are skipped. Broken frames and every other command are
        // returned, and nullopt means the shared deadline passed. A deadline already gone gives
        // Next a negative bound, which it treats as no wait.
        const auto end = Clock::now() + bound;
        for (;;) {
            auto f = Next(end - Clock::now());
            if (!f || f->verdict != FrameVerdict::Ok || f->command != kInfo) return f;
        }
    }
    // Every byte that arrives within `span`, together with any not yet taken.
    Bytes Drain(Clock::duration span) {
        // Waits out the whole span whether or not frames arrive, then returns every raw byte,
        // partial frames and announcements included, and leaves the buffer empty.
        const auto end = Clock::now() + span;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            Fill(static_cast<int>(left));
        }
        return std::exchange(buf_, {});
    }

private:
    // False on a poll timeout or error, so callers stop waiting; each call reads at most 4096
    // bytes.
    bool Fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        uint8_t chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        // Woken for bytes that the unit flushed before they could be read (what it said to
        // the previous program): nothing came, but the wait is not over.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        // A zero read (end of file) or any other error also ends the wait.
        if (n <= 0) return false;
        buf_.insert(buf_.end(), chunk, chunk + n);
        return true;
    }
    // The frame's size is the big-endian length in bytes 3 and 4 plus the fixed overhead; for
    // example, length bytes 0x00 0x2D describe a 45-byte payload.
    std::optional<Received> TakeFrame() {
        if (buf_.size() < kFrameHeaderBytes) return std::nullopt;
        const size_t size = ((size_t{buf_[3]} << 8) | buf_[4]) + kFrameOverheadBytes;
        // A bad start byte, or a length too large for any valid frame, gives no way to
        // resynchronise, so everything buffered goes out as one BadStart frame.
        if (buf_[0] != kFrameStart || size > kMaxSummedBytes + 3) {
            // Not a frame start: hand the whole rest over as one broken frame.
            Received r{FrameVerdict::BadStart, buf_[1], buf_[2], {}};
            // Clearing the whole buffer is what keeps the next call from parsing the same garbage
            // again.
            buf_.clear();
            return r;
        }
        // Not all of the frame has arrived yet; Next waits for more bytes.
        if (buf_.size() < size) return std::nullopt;
        // CheckFrame sees exactly one frame's bytes. Address and command are taken from raw bytes
        // 1 and 2 even when the verdict is not Ok.
        const FrameCheck c = CheckFrame(std::span(buf_).first(size));
        Received r{c.verdict, buf_[1], buf_[2], Bytes(c.payload.begin(), c.payload.end())};
        // Only this frame's bytes are removed, so replies glued together come out one per call.
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(size));
        return r;
    }

    int fd_ = -1;
    // Bytes received but not yet taken as frames; Next, TakeFrame and Drain all consume from it.
    Bytes buf_;
};

// A simulator with a client on its link, ready for the case's first exchange.
struct Session {
    // Declared first because members are built in declaration order, so link can be derived from
    // dir. They are destroyed in reverse order: the client closes, then the simulator is killed,
    // then the folder goes.
    TempDir dir;
    std::string link = dir.File("ttyORVEL");
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Client> client;

    // If "stop with" never appears, the client is left null and Ready reports false; Why then
    // shows the simulator's output.
    explicit Session(std::vector<std::string> args) {
        args.insert(args.begin(), {"--link", link});
        sim = std::make_unique<SimProcess>(dir, args);
        if (!sim->WaitForOutput("stop with", kStartBound)) return;
        client = std::make_unique<Client>(link);
    }
    bool Ready() const { return client && client->IsOpen(); }
    // sim is always set by the constructor, so Why is valid even when Ready is false.
    std::string Why() const { return "simulator did not come up; stderr: " + sim->Stderr() + "\nstdout: " + sim->Stdout(); }
};

// Big-endian: the bytes 0x01 0xF4 give 500.
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }
uint32_t Get32(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Writes the low 16 bits, high byte first; Put32 writes its value as two such halves, so
// 0x00001000 becomes 00 00 10 00.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v);
}

// The frames of an upload of `data`, 48 bytes a block, as the tool builds them.
std::vector<Bytes> UploadFrames(uint8_t job, uint16_t id, const Bytes& data, uint8_t xor8, uint32_t sum32) {
    // One block per 48 bytes, rounded up, plus a final block for the check values. For 100 bytes:
    // (100 + 47) / 48 = 3 data blocks (48, 48, 4), so count = 4.
    const size_t dataBlocks = (data.size() + 47) / 48;
    const auto count = static_cast<uint16_t>(dataBlocks + 1);
    std::vector<Bytes> frames;
    // Blocks are numbered from 1. Every payload starts with the id, its own number and the total
    // count, each 16-bit.
    for (size_t k = 1; k <= count; ++k) {
        Bytes p;
        Put16(p, id);
        Put16(p, static_cast<uint32_t>(k));
        Put16(p, count);
        if (k < count) {
            const size_t from = (k - 1) * 48;
            p.insert(p.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                     data.begin() + static_cast<std::ptrdiff_t>(std::min(from + 48, data.size())));
        } else {
            // The final block carries no data: XOR8, then SUM32 big-endian.
            p.push_back(xor8);
            Put32(p, sum32);
        }
        frames.push_back(BuildFrame(job, p));
    }
    return frames;
}

// Upload with check values that match the data; the other overload lets tests send wrong ones.
std::vector<Bytes> UploadFrames(uint8_t job, uint16_t id, const Bytes& data) {
    const ImageCheckValues v = ComputeCheckValues(data);
    return UploadFrames(job, id, data, v.XOR8, v.SUM32);
}

// Copied into a vector so that it compares directly with what ReadConfiguration returns.
Bytes ImageOf(const ConfigFields& fields) {
    Image img{};
    BuildConfigImage(fields, img);
    return Bytes(img.begin(), img.end());
}

// Payload: the 32-bit address, then the 16-bit byte count, both big-endian.
Bytes ReadRequest(uint32_t address, uint16_t count) {
    Bytes p;
    Put32(p, address);
    Put16(p, count);
    return BuildFrame(kRead, p);
}

// Reads the configuration memory as the tool does: four requests of 500 bytes, one of 32.
Bytes ReadConfiguration(Client& client, uint32_t base) {
    // Four requests of 500 and one of 32 give 2032 bytes, at base, base+500, up to base+2000.
    Bytes image;
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t address = base + k * 500;
        const uint16_t count = k < 4 ? 500 : 32;
        client.Send(ReadRequest(address, count));
        const auto reply = client.NextReply(kReplyBound);
        // The size check comes first, so Get32 and Get16 read offsets 0 to 5 only on a payload
        // that has them.
        if (!reply || reply->verdict != FrameVerdict::Ok || reply->command != kRead || reply->payload.size() < 6) {
            ADD_FAILURE() << "no read reply for address " << address;
            // ADD_FAILURE does not stop the test; the empty image returned then fails the caller's
            // comparison too.
            return {};
        }
        EXPECT_EQ(Get32(reply->payload, 0), address);
        EXPECT_EQ(Get16(reply->payload, 4), count);
        // A reply echoes the address and count, followed by exactly count data bytes.
        EXPECT_EQ(reply->payload.size(), 6u + count);
        image.insert(image.end(), reply->payload.begin() + 6, reply->payload.end());
    }
    return image;
}

// Sends every frame and checks the reply to each; returns the reply to the last one.
std::optional<Received> Upload(Client& client, const std::vector<Bytes>& frames) {
    // Each reply but the last must be an Ok acknowledgement naming its block number. The last
    // reply is returned unchecked, so the caller decides between ack and nack.
    for (size_t k = 1; k <= frames.size(); ++k) {
        client.Send(frames[k - 1]);
        auto reply = client.NextReply(kReplyBound);
        if (!reply) {
            ADD_FAILURE() << "no reply to block " << k;
            return std::nullopt;
        }
        // The final block's reply decides whether the upload was taken.
        if (k == frames.size()) return reply;
        EXPECT_EQ(reply->verdict, FrameVerdict::Ok) << "block " << k;
        EXPECT_EQ(reply->command, kAck) << "block " << k;
        EXPECT_EQ(reply->payload, (Bytes{static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)})) << "block " << k;
        // HasFailure covers the whole current test, not only the expectations just above.
        if (::testing::Test::HasFailure()) return std::nullopt;
    }
    // Reached only when frames is empty.
    return std::nullopt;
}

// Byte i is (i * 7 + i / 251) & 0xFF. For example, i = 1 gives 7 and i = 251 gives 1758 & 0xFF =
// 222.
Bytes Pattern(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return b;
}

// Payload layout checked here: mode at 0; the three identity words at offsets 9, 5 and 1 in
// printed order, so the first printed word is stored last; hardware at 37; firmware major and
// minor at 39 and 40; configuration base at 41.
TEST(OrvelSim, AnnouncesAWellFormedInformationRecordEvery500Ms) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        uint8_t mode, hardware, major, minor;
        std::array<uint32_t, 3> words;  // in printed order
        uint32_t base;
    } cases[] = {
        {"defaults", {}, 1, 4, 2, 43, {0x4F52564C, 0x53494D00, 0x00000001}, kDefaultBase},
        {"operation mode", {"--operation-mode"}, 0, 4, 2, 43, {0x4F52564C, 0x53494D00, 0x00000001}, kDefaultBase},
        {"identity from the options",
         {"--hw", "41", "--fw", "2.42", "--id", "00000003:2:0x1", "--config-base", "0x2000"},
         1, 41, 2, 42, {3, 2, 1}, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.args);
        ASSERT_TRUE(s.Ready()) << s.Why();
        for (int n = 0; n < 2; ++n) {  // the record comes again while nobody answers
            const auto f = s.client->Next(kReplyBound);
            ASSERT_TRUE(f.has_value()) << "announcement " << n;
            ASSERT_EQ(f->verdict, FrameVerdict::Ok);
            EXPECT_EQ(f->address, 0x12);
            ASSERT_EQ(f->command, kInfo);
            const Bytes& p = f->payload;
            ASSERT_EQ(p.size(), 45u);
            EXPECT_EQ(p[0], c.mode);
            EXPECT_EQ(Get32(p, 9), c.words[0]);
            EXPECT_EQ(Get32(p, 5), c.words[1]);
            EXPECT_EQ(Get32(p, 1), c.words[2]);
            EXPECT_EQ(p[37], c.hardware);
            EXPECT_EQ(p[39], c.major);
            EXPECT_EQ(p[40], c.minor);
            EXPECT_EQ(Get32(p, 41), c.base);
        }
    }
}

// A wrong XOR8 or SUM32 must get a nack and leave the rotaval preset in memory. Matching values
// turn blank memory into the default preset.
TEST(OrvelSim, ConfigurationUploadIsTakenOnlyWhenItsCheckValuesMatch) {
    const Bytes defaults = ImageOf(kDefaultPresetFields);
    const Bytes rotaval = ImageOf(kRotavalPresetFields);
    const Bytes blank(kConfigImageSize, 0xFF);
    const ImageCheckValues good = ComputeCheckValues(defaults);
    struct Case {
        const char* what;
        const char* initial;
        uint8_t xor8;
        uint32_t sum32;
        uint8_t finalReply;
        const Bytes& memoryAfter;
    } cases[] = {
        {"matching check values", "blank", good.XOR8, good.SUM32, kAck, defaults},
        {"wrong XOR8", "rotaval", static_cast<uint8_t>(good.XOR8 ^ 0x01), good.SUM32, kNack, rotaval},
        {"wrong SUM32", "rotaval", good.XOR8, good.SUM32 + 1, kNack, rotaval},
    };
    // Ensures the matching case can only pass if the upload really changed memory.
    ASSERT_NE(defaults, blank);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s({"--config", c.initial});
        ASSERT_TRUE(s.Ready()) << s.Why();
        const auto frames = UploadFrames(kConfig, 0x5A17, defaults, c.xor8, c.sum32);
        // kConfigImageSize is 2032 (the five reads above): (2032 + 47) / 48 = 43 data blocks plus
        // the final block.
        ASSERT_EQ(frames.size(), 44u);
        const auto last = Upload(*s.client, frames);
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->verdict, FrameVerdict::Ok);
        EXPECT_EQ(last->command, c.finalReply);
        if (c.finalReply == kAck) {
            // An acknowledgement names the block it answers: block 44, the final one.
            EXPECT_EQ(last->payload, (Bytes{0x00, 44}));
        }
        // Read back over the same client after the upload, to see what the unit actually stored.
        EXPECT_EQ(ReadConfiguration(*s.client, kDefaultBase), c.memoryAfter);
    }
}

TEST(OrvelSim, FirmwareUploadEndsInARestartAsVersion243) {
    Session s({"--fw", "2.42"});
    ASSERT_TRUE(s.Ready()) << s.Why();
    const auto first = s.client->Next(kReplyBound);
    // The first announcement carries the version from --fw 2.42: minor 42 at offset 40.
    ASSERT_TRUE(first && first->command == kInfo && first->payload.size() == 45u);
    EXPECT_EQ(first->payload[40], 42);

    const auto frames = UploadFrames(kFirmware, 0x0102, Pattern(100));
    const auto last = Upload(*s.client, frames);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->command, kAck);
    EXPECT_EQ(last->payload, (Bytes{0x00, 0x04}));  // 100 bytes: three data blocks and the final block

    // After the final acknowledgement the unit restarts and announces itself with a minor version
    // one higher: 2.43.
    const auto again = s.client->Next(kReplyBound);
    ASSERT_TRUE(again.has_value()) << "no announcement after the restart";
    ASSERT_EQ(again->command, kInfo);
    EXPECT_EQ(again->payload[39], 2);
    EXPECT_EQ(again->payload[40], 43);

    // A tool that lost the last acknowledgement sends the final block again: the restarted
    // unit acknowledges it and keeps announcing itself for the tool's next step.
    s.client->Send(frames.back());
    // The repeated final block gets the same acknowledgement, naming block 4.
    const auto reAck = s.client->NextReply(kReplyBound);
    ASSERT_TRUE(reAck.has_value());
    EXPECT_EQ(reAck->command, kAck);
    EXPECT_EQ(reAck->payload, (Bytes{0x00, 0x04}));
    const auto stillAnnouncing = s.client->Next(kReplyBound);
    ASSERT_TRUE(stillAnnouncing.has_value());
    EXPECT_EQ(stillAnnouncing->command, kInfo);
}

// Only an upload whose check values match may reach --save-firmware's file. A wrong XOR8 gets a
// nack, writes no file and does not trigger --exit-after-firmware.
TEST(OrvelSim, SavesExactlyTheVerifiedFirmwareAndNothingElse) {
    const Bytes firmware = Pattern(1000);
    const ImageCheckValues v = ComputeCheckValues(firmware);
    struct Case {
        const char* what;
        uint8_t xor8;
        bool saved;
    } cases[] = {
        {"matching check values", v.XOR8, true},
        {"wrong XOR8", static_cast<uint8_t>(v.XOR8 ^ 0x80), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of the test's own for the saved file, apart from the session's folder.
        TempDir files;
        const std::string saved = files.File("firmware.bin");
        Session s({"--fw", "1.0", "--save-firmware", saved, "--exit-after-firmware"});
        ASSERT_TRUE(s.Ready()) << s.Why();
        const auto last = Upload(*s.client, UploadFrames(kFirmware, 0x7777, firmware, c.xor8, v.SUM32));
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->command, c.saved ? kAck : kNack);
        if (c.saved) {
            EXPECT_EQ(s.sim->WaitExit(kExitBound), 0) << "--exit-after-firmware";
            const std::string text = ReadText(saved);
            EXPECT_EQ(Bytes(text.begin(), text.end()), firmware);
        } else {
            // Still running after the nack, so it is ended by SIGTERM and must exit with 0.
            EXPECT_EQ(s.sim->Terminate(), 0);
            EXPECT_FALSE(fs::exists(saved));
        }
    }
}

TEST(OrvelSim, ExitsAfterAStoredConfigurationWhenAskedTo) {
    Session s({"--config", "blank", "--exit-after-config"});
    ASSERT_TRUE(s.Ready()) << s.Why();
    // The rotaval image with matching check values, so the unit stores it and then exits.
    const auto last = Upload(*s.client, UploadFrames(kConfig, 0x0042, ImageOf(kRotavalPresetFields)));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->command, kAck);
    EXPECT_EQ(s.sim->WaitExit(kExitBound), 0);
    // The summary printed at exit reflects the uploaded preset rather than the blank memory.
    EXPECT_NE(s.sim->Stdout().find("VMX        100"), std::string::npos) << s.sim->Stdout();
}

TEST(OrvelSim, FaultOptionsShapeTheReplyToAnUploadBlock) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // What arrives for block 1, frame by frame: "ack" (of block 1), "nack", "notice",
        // "broken" (fails the frame checks).
        std::vector<std::string> expected;
    } cases[] = {
        {"no fault", {}, {"ack"}},
        {"--nack-every 1", {"--nack-every", "1"}, {"nack"}},
        {"--merge", {"--merge"}, {"ack", "ack"}},
        {"--drop 1", {"--drop", "1"}, {}},
        {"--corrupt 1", {"--corrupt", "1", "--seed", "7"}, {"broken"}},
        {"--notice-after-block 1", {"--notice-after-block", "1"}, {"ack", "notice"}},
        {"--split, joined again", {"--split"}, {"ack"}},
    };
    // Built once; each case sends only block 1 to a fresh simulator.
    const auto frames = UploadFrames(kConfig, 0x1234, ImageOf(kDefaultPresetFields));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.args);
        ASSERT_TRUE(s.Ready()) << s.Why();
        // One announcement is read first, so that the fault options are seen acting on the reply
        // to the block, not on the announcements.
        const auto hello = s.client->Next(kReplyBound);
        ASSERT_TRUE(hello && hello->command == kInfo) << "announcements are not subject to faults";
        s.client->Send(frames[0]);
        std::vector<std::string> got;
        // While fewer frames than expected have come, each wait is the full reply bound. After
        // that, only kQuietSpan is spent listening for extras. For --drop 1 nothing is expected,
        // so it listens kQuietSpan and must get nothing.
        while (auto f = s.client->NextReply(got.size() < c.expected.size() ? kReplyBound : kQuietSpan)) {
            // Any frame that fails the checks counts as broken, whatever its command byte.
            if (f->verdict != FrameVerdict::Ok)
                got.push_back("broken");
            else if (f->command == kAck && f->payload == Bytes{0x00, 0x01})
                got.push_back("ack");
            else if (f->command == kNack)
                got.push_back("nack");
            else if (f->command == kNotice)
                got.push_back("notice");
            else
                got.push_back("command " + std::to_string(f->command));
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(OrvelSim, AfterItsNoticeTheUnitTakesNoFramesUntilThePortIsOpenedAgain) {
    Session s({"--notice-after-block", "1"});
    ASSERT_TRUE(s.Ready()) << s.Why();
    const auto frames = UploadFrames(kConfig, 0x1234, ImageOf(kDefaultPresetFields));
    // Next rather than NextReply: this consumes the first announcement.
    ASSERT_TRUE(s.client->Next(kReplyBound).has_value());
    s.client->Send(frames[0]);
    const auto ack = s.client->NextReply(kReplyBound);
    ASSERT_TRUE(ack && ack->command == kAck);
    const auto notice = s.client->NextReply(kReplyBound);
    ASSERT_TRUE(notice && notice->command == kNotice);
    // The unit now runs its application: no acknowledgement, no read reply.
    s.client->Send(frames[1]);
    // Drain collects announcements as well, so an empty result means the unit sent nothing at all
    // after its notice.
    s.client->Send(ReadRequest(kDefaultBase, 32));
    EXPECT_TRUE(s.client->Drain(kQuietSpan).empty());

    // Closing and reopening the port, with a pause between, as a reconnection would do.
    s.client = nullptr;
    std::this_thread::sleep_for(100ms);
    s.client = std::make_unique<Client>(s.link);
    ASSERT_TRUE(s.client->IsOpen());
    const auto hello = s.client->Next(kReplyBound);
    ASSERT_TRUE(hello && hello->command == kInfo);
    s.client->Send(frames[0]);
    const auto again = s.client->NextReply(kReplyBound);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->command, kAck) << "a fresh conversation; the notice came once";
    // The notice does not come again on the new conversation.
    EXPECT_FALSE(s.client->NextReply(kQuietSpan).has_value());
}

TEST(OrvelSim, SilentUnitSendsNothingAtAll) {
    Session s({"--silent"});
    ASSERT_TRUE(s.Ready()) << s.Why();
    // Silent before any request and after one.
    EXPECT_TRUE(s.client->Drain(kQuietSpan).empty());
    s.client->Send(ReadRequest(kDefaultBase, 500));
    EXPECT_TRUE(s.client->Drain(kQuietSpan).empty());
}

TEST(OrvelSim, ReopeningThePortStartsANewConversation) {
    Session s({});
    ASSERT_TRUE(s.Ready()) << s.Why();
    // Consumes the first announcement.
    ASSERT_TRUE(s.client->Next(kReplyBound).has_value());
    s.client->Send(ReadRequest(kDefaultBase, 32));
    const auto reply = s.client->NextReply(kReplyBound);
    ASSERT_TRUE(reply && reply->command == kRead);
    // The first frame ends the announcements...
    s.client->Drain(100ms);
    // The short drain above discards anything already in flight; then a whole quiet span with no
    // frame shows the announcements have stopped.
    EXPECT_FALSE(s.client->Next(kQuietSpan).has_value());
    // ...until the port is opened anew, as the tool does after a reconnection.
    s.client = nullptr;
    // The pause lets the simulator see the close before the port is opened again.
    std::this_thread::sleep_for(100ms);
    s.client = std::make_unique<Client>(s.link);
    ASSERT_TRUE(s.client->IsOpen());
    const auto hello = s.client->Next(kReplyBound);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->command, kInfo);
}

// A program that holds the port exclusively (as the tool does) and is killed never lets go
// of it; a real port forgets that with its last close, and so must the simulated one.
TEST(OrvelSim, APortHeldExclusivelyByAProgramKilledWithItOpenIsFreeAgain) {
    // --trace makes the simulator report every opening and closing of the port in its output,
    // which the waits below count.
    Session s({"--trace"});
    ASSERT_TRUE(s.Ready()) << s.Why();
    // Whether the simulator's trace says `what` `times` times within the bound.
    auto traces = [&](const std::string& what, size_t times) { return s.sim->WaitForOutput(what, kReplyBound, times); };
    const std::string closed = "port closed by the last program";
    ASSERT_TRUE(traces("port opened by a program", 1)) << s.sim->Stdout();
    // Closing the test's client leaves no program with the port open, so the holder's opening and
    // closing are the only ones to come.
    s.client = nullptr;  // the test's own side closed: the killed program is the only one
    ASSERT_TRUE(traces(closed, 1)) << s.sim->Stdout();
    // The simulator is kept from running while the program comes and goes, as on a busy
    // machine: it learns of the opening and the closing together.
    ASSERT_TRUE(s.sim->Pause());
    // The holder opens the port, marks it exclusive with TIOCEXCL and dies by SIGKILL, never
    // closing it itself. It exits with 1 if it could not take the port, so its status then shows
    // no SIGKILL.
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(s.link.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ioctl(fd, TIOCEXCL) != 0) _exit(1);
        kill(getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    // Reaped before Resume; if fork failed, holder is -1 and nothing is waited for.
    const pid_t reaped = holder > 0 ? waitpid(holder, &status, 0) : -1;
    // Resumed before any ASSERT, so a failing assertion cannot leave the simulator stopped.
    s.sim->Resume();
    ASSERT_GT(holder, 0);
    ASSERT_EQ(reaped, holder);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the holder could not take the port";
    EXPECT_TRUE(traces(closed, 2)) << "a program that came and went unseen was never let go of\n" << s.sim->Stdout();

    // Busy for a user (EBUSY), or, for root, who may open it anyway, still marked exclusive.
    unsigned looks = 0;  // the times this test opened the port to look
    // Busy means open fails with EBUSY; any other error counts as not busy. When open succeeds
    // (root ignores the exclusive mark), the look is counted and TIOCGEXCL reports whether the
    // mark is still set.
    auto busy = [&] {
        const int fd = open(s.link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno == EBUSY;
        ++looks;
        int exclusive = 0;
        const bool marked = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
        close(fd);
        return marked;
    };
    const auto end = Clock::now() + kReplyBound;
    while (busy() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    // This call opens the port once more, and that look is counted too.
    EXPECT_FALSE(busy()) << "the port stays busy after its holder was killed";
    // And the unit talks to the next program as after any reconnection.
    s.client = std::make_unique<Client>(s.link);
    // The new client must get an announcement, as on any fresh opening.
    ASSERT_TRUE(s.client->IsOpen());
    const auto hello = s.client->Next(kReplyBound);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->command, kInfo);
    // Every opening counts, the killed holder's too: the first client, the holder, the
    // looks and the last client.
    s.client = nullptr;
    EXPECT_EQ(s.sim->Terminate(), 0);
    // Openings: the first client, the holder, the last client, plus every successful look. For
    // example, 2 looks give "port opened 5 times".
    const std::string opened = "port opened " + std::to_string(3 + looks) + " times";
    EXPECT_NE(s.sim->Stdout().find(opened), std::string::npos) << opened << "\n" << s.sim->Stdout();
}

// With base 8192 and 2032 bytes of memory, memory ends at 10224. A read of 32 at 8192 + 2020 gets
// 12 bytes; a read starting at 10224, or at 4096 below the base, gets 0. The reply always echoes
// the requested address with the count actually returned.
TEST(OrvelSim, ReadsOutsideTheConfigurationMemoryGetNoBytes) {
    Session s({"--config-base", "8192"});
    ASSERT_TRUE(s.Ready()) << s.Why();
    struct Case {
        uint32_t address;
        uint16_t count;
        uint16_t returned;
    } cases[] = {{8192 + 2000, 32, 32}, {8192 + 2020, 32, 12}, {8192 + 2032, 32, 0}, {4096, 500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        s.client->Send(ReadRequest(c.address, c.count));
        const auto reply = s.client->NextReply(kReplyBound);
        ASSERT_TRUE(reply && reply->command == kRead);
        EXPECT_EQ(Get32(reply->payload, 0), c.address);
        EXPECT_EQ(Get16(reply->payload, 4), c.returned);
        EXPECT_EQ(reply->payload.size(), 6u + c.returned);
    }
}

TEST(OrvelSim, SummaryOnSigtermDecodesTheConfigurationInMemory) {
    struct Case {
        const char* config;
        std::vector<std::string> lines;
    } cases[] = {
        {"default", {"valid image", "PING       180", "A232      1152", "OPT_VMX     11  buzzer: Entrada; event: Entrada",
                     "VMX        120", "RPX       4500", "RBGL       900", "TBGL         5"}},
        {"rotaval", {"PING        60", "OPT_ACP      1  buzzer: off; event: on", "OPT_VCH      3  buzzer: none; event: Entrada, Saída",
                     "TOSC         1"}},
        {"blank", {"invalid image: blank memory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Session s({"--config", c.config});
        ASSERT_TRUE(s.Ready()) << s.Why();
        // The port is closed before SIGTERM, so the summary follows the end of the conversation.
        s.client = nullptr;
        EXPECT_EQ(s.sim->Terminate(), 0);
        const std::string out = s.sim->Stdout();
        for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        // is_symlink does not follow the link, so a dangling link left behind would still be
        // caught.
        EXPECT_FALSE(fs::is_symlink(s.link)) << "the link is removed at exit";
    }
}

TEST(OrvelSim, BadCommandLinesExitWithTwoAndSayWhy) {
    TempDir dir;
    const std::string notALink = dir.File("regular-file");
    std::ofstream(notALink) << "keep me";
    const std::string shortConfig = dir.File("short.bin");
    std::ofstream(shortConfig) << "too short";
    const std::string foreignLink = dir.File("foreign-link");
    fs::create_symlink("/dev/null", foreignLink);
    // Each command line must make the simulator exit with 2 and a message on stderr starting with
    // "orvel-sim: ".
    const std::vector<std::vector<std::string>> cases = {
        {"--hw", "256"},
        {"--hw", "four"},
        {"--fw", "2"},
        {"--fw", "2.x"},
        {"--id", "1:2"},
        {"--id", "1:2:123456789"},
        {"--config-base", "-1"},
        {"--config", dir.File("missing.bin")},
        {"--config", shortConfig},
        {"--drop", "1.5"},
        {"--nack-every", "0"},
        {"--latency"},
        {"--trace=yes"},
        {"--no-such-option"},
        {"--link", dir.File("no-such-folder/tty")},
        {"--link", notALink},
        {"--link", foreignLink},
        {"--reenumerate-as"},
        {"--link", dir.File("tty-next"), "--reenumerate-as", notALink},
    };
    for (const auto& args : cases) {
        std::string what;
        for (const auto& a : args) what += a + " ";
        SCOPED_TRACE(what);
        SimProcess sim(dir, args);
        ASSERT_TRUE(sim.Started());
        EXPECT_EQ(sim.WaitExit(kExitBound), 2);
        EXPECT_NE(sim.Stderr().find("orvel-sim: "), std::string::npos) << sim.Stderr();
    }
    // A rejected --link or --reenumerate-as must leave a regular file and a foreign symlink as
    // they were.
    EXPECT_EQ(ReadText(notALink), "keep me");
    EXPECT_EQ(fs::read_symlink(foreignLink), "/dev/null");
}

// A user who may not write /dev gets the link in a folder of its own, with no option given.
TEST(OrvelSim, WithoutRightsToDevTheDefaultLinkGoesInTheUsersOwnFolder) {
    // Root is needed to drop to the user nobody, who has no rights to /dev.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the simulator as nobody";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child sends stdout and stderr into the pipe, then drops supplementary groups and the
    // group before the user id, since after setuid it could no longer change them. It exits with
    // 125 if dropping fails and 127 if exec fails.
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // XDG_RUNTIME_DIR is cleared so the default link goes to the folder checked below.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(125);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::execl(ORVEL_BINARY_DIR "/orvel-sim", "orvel-sim", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    const auto end = Clock::now() + 10s;
    // Reads until the first complete line or 10 s, polling in 100 ms steps so the deadline is
    // checked often.
    while (text.find('\n') == std::string::npos && Clock::now() < end) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out[0]);
    // Exit code 127 means exec failed, so the case is skipped rather than failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "nobody may not run this build's simulator";
    const std::string link = "/tmp/orvel-" + std::to_string(uid) + "/ttyORVEL0";
    // rfind with position 0 matches only at the start: the first line must begin with the link
    // path and its target under /dev/pts/.
    EXPECT_EQ(text.rfind("orvel-sim: unit on " + link + " -> /dev/pts/", 0), 0u) << text;
    // symlink_status does not follow the link, so a dangling link left behind is still seen.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is left";
}

TEST(OrvelSim, ReplacesAStaleLinkButNotOneHeldByARunningSimulator) {
    TempDir dir;
    const std::string link = dir.File("ttyORVEL");
    // A link to a terminal that does not exist stands for one left by a simulator that is gone.
    fs::create_symlink("/dev/pts/99999", link);
    SimProcess first(dir, {"--link", link});
    ASSERT_TRUE(first.WaitForOutput("stop with", kStartBound)) << first.Stderr();
    // The first simulator must replace that link with its own.
    EXPECT_NE(fs::read_symlink(link), "/dev/pts/99999");
    {
        Client client(link);
        ASSERT_TRUE(client.IsOpen());
        const auto hello = client.Next(kReplyBound);
        ASSERT_TRUE(hello.has_value());
        EXPECT_EQ(hello->command, kInfo);
    }
    // A separate folder so the second simulator's sim.out and sim.err do not overwrite the
    // first's.
    TempDir other;
    SimProcess second(other, {"--link", link});
    EXPECT_EQ(second.WaitExit(kExitBound), 2);
    EXPECT_NE(second.Stderr().find("another running orvel-sim"), std::string::npos) << second.Stderr();
    // WaitExit(0s) looks once without waiting; nullopt means the first simulator still runs.
    EXPECT_EQ(first.WaitExit(0s), std::nullopt) << "the first simulator keeps running";
}

// The tool's own port adapter on the link: Qt's settings on a pseudo-terminal, its
// receive events, and the simulator noticing each opening of the port.
TEST(OrvelSim, TheToolsSerialPortTalksToTheUnitAcrossReconnections) {
    TempDir dir;
    const std::string link = dir.File("ttyORVEL");
    SimProcess sim(dir, {"--link", link});
    ASSERT_TRUE(sim.WaitForOutput("stop with", kStartBound)) << sim.Stderr();

    QtSerialPort port;
    Bytes received;
    // Reads count bytes from the port; a negative result from Read is clamped to 0, so nothing is
    // appended.
    port.SetRxHandler([&](int count) {
        Bytes chunk(static_cast<size_t>(count));
        chunk.resize(static_cast<size_t>(std::max(0, port.Read(chunk.data(), count))));
        received.insert(received.end(), chunk.begin(), chunk.end());
    });
    // Runs the event loop until a frame with `command` has arrived; returns its payload.
    auto awaitFrame = [&](uint8_t command) -> std::optional<Bytes> {
        const auto end = Clock::now() + kReplyBound;
        while (Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // At least the overhead's worth of bytes must be present before the length bytes 3 and
            // 4 are read.
            while (received.size() >= kFrameOverheadBytes) {
                const size_t size = ((size_t{received[3]} << 8) | received[4]) + kFrameOverheadBytes;
                if (received.size() < size) break;
                const FrameCheck c = CheckFrame(std::span(received).first(size));
                const Bytes payload(c.payload.begin(), c.payload.end());
                received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(size));
                if (c.verdict == FrameVerdict::Ok && c.command == command) return payload;
            }
        }
        return std::nullopt;
    };

    port.SetPortName(link);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        ASSERT_TRUE(port.Open());
        // Anything left from the previous opening is discarded on both the port's and the test's
        // side.
        port.ClearBuffers();
        received.clear();
        const auto info = awaitFrame(kInfo);
        ASSERT_TRUE(info.has_value()) << "no announcement";
        EXPECT_EQ(info->size(), 45u);
        const Bytes request = ReadRequest(kDefaultBase, 500);
        ASSERT_EQ(port.Write(request), static_cast<int>(request.size()));
        const auto reply = awaitFrame(kRead);
        ASSERT_TRUE(reply.has_value()) << "no read reply";
        // A 500-byte read reply: 6 bytes of address and count, then 500 data bytes.
        EXPECT_EQ(reply->size(), 506u);
        port.Close();
    }
    EXPECT_EQ(sim.Terminate(), 0);
    // Each port.Open counts once with the simulator: two openings in this test.
    EXPECT_NE(sim.Stdout().find("port opened 2 times"), std::string::npos) << sim.Stdout();
}

}  // namespace
}  // namespace orvel
