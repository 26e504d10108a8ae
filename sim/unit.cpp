/*
 * Plays the unit's side of the protocol. SimUnit turns each decoded tool frame into zero or more
 * Outgoing frames, keeps the configuration memory and the last verified firmware, and reports
 * stored or verified images as events. Upload blocks are assembled per transfer into a buffer with
 * one size byte per data block, and the final block's check values decide whether the image is
 * taken. Time enters only through nowMs. OnTick ends the restart after a verified firmware and
 * sends announcements to a connected tool, NextDeadline says when OnTick next has work, and
 * TakeEvents drains the events.
 */
#include "sim/unit.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "link/frame.h"
#include "sim/text.h"
#include "sim/unit_frame.h"

namespace orvel::sim {

namespace {

constexpr size_t kUploadHeaderBytes = 6;  // transfer id, block number, block count
// The final block holds the header, one XOR8 byte and a 4-byte SUM32, 11 bytes in all, and no
// image data.
constexpr size_t kFinalBlockPayloadBytes = kUploadHeaderBytes + 5;
constexpr size_t kReadRequestBytes = 6;
constexpr size_t kReadReplyHeaderBytes = 6;
// A read reply spends its header on echoing the address and count, so this is the most memory one
// reply can carry.
constexpr size_t kMaxReadReplyBytes = kMaxPayloadBytes - kReadReplyHeaderBytes;
constexpr size_t kMissingBlocksListed = 5;

// Multi-byte fields are big-endian, so the bytes 12 34 read as 0x1234.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v);
}

const char* JobName(uint8_t job) { return job == kCmdFirmwareBlock ? "firmware" : "configuration"; }

std::string CheckText(const ImageCheckValues& v) { return Format("XOR8 %02X SUM32 %08X", v.XOR8, v.SUM32); }

// One line about a frame from the tool, for the trace.
std::string DescribeToolFrame(uint8_t command, std::span<const uint8_t> p) {
    std::string s;
    switch (command) {
        case kCmdFirmwareBlock:
        case kCmdConfigBlock:
            s = command == kCmdFirmwareBlock ? "firmware block" : "config block";
            if (p.size() < kUploadHeaderBytes) return s + Format(", %zu-byte payload (too short)", p.size());
            s += Format(" id 0x%04X block %u/%u", Get16(p, 0), Get16(p, 2), Get16(p, 4));
            // A block is shown as final only when it is the last block and exactly 11 bytes long,
            // the same test OnFinalBlock applies.
            if (Get16(p, 2) == Get16(p, 4) && p.size() == kFinalBlockPayloadBytes)
                s += " (final) " + CheckText({p[6], Get32(p, 7)});
            else
                s += Format(", %zu data bytes", p.size() - kUploadHeaderBytes);
            return s;
        case kCmdRead:
            if (p.size() != kReadRequestBytes) return Format("read, %zu-byte payload (expected 6)", p.size());
            return Format("read addr 0x%08X count %u", Get32(p, 0), Get16(p, 4));
        case kCmdJump:
            return "jump";
        default:
            return Format("command %u, %zu-byte payload", command, p.size());
    }
}

}  // namespace

// Builds the information record in this order: the mode byte (0 in operation mode, 1 otherwise),
// the identifier words from word 2 down to word 0, two 12-byte zero-padded text fields, hardware
// type, second version byte, major, minor, and then the configuration base. That is 45 bytes, all
// big-endian, copied into a fixed array.
std::array<uint8_t, kInfoPayloadBytes> InfoPayload(bool operationMode, const std::array<uint32_t, 3>& unitId,
                                                   uint8_t hardwareType, uint8_t versionByte2, uint8_t major,
                                                   uint8_t minor, uint32_t configBase) {
    std::vector<uint8_t> p;
    p.push_back(operationMode ? 0 : 1);
    Put32(p, unitId[2]);
    Put32(p, unitId[1]);
    Put32(p, unitId[0]);
    for (std::string_view text : {"ORVEL-SIM", "VIRTUAL"}) {
        std::array<uint8_t, 12> field{};
        std::copy(text.begin(), text.end(), field.begin());
        p.insert(p.end(), field.begin(), field.end());
    }
    p.insert(p.end(), {hardwareType, versionByte2, major, minor});
    Put32(p, configBase);
    std::array<uint8_t, kInfoPayloadBytes> out{};
    std::copy(p.begin(), p.end(), out.begin());
    return out;
}

// The firmware version and memory start from the options. The version changes after a restart, and
// the memory changes when a configuration is stored.
SimUnit::SimUnit(const SimOptions& options, int64_t replyDelayMs, TraceFn trace)
    : options_(options),
      replyDelayMs_(replyDelayMs),
      trace_(std::move(trace)),
      major_(options.firmwareMajor),
      minor_(options.firmwareMinor),
      memory_(options.initialConfig) {}

void SimUnit::Trace(const std::string& line) const {
    if (trace_) trace_(line);
}

Outgoing SimUnit::Announcement() {
    ++counters_.announcements;
    const auto p = InfoPayload(options_.operationMode, options_.unitId, options_.hardwareType, options_.versionByte2,
                               major_, minor_, options_.configBase);
    return {BuildUnitFrame(kCmdInfo, p), false,
            Format("info mode %u, version %u.%u.%u.%u, id %08X %08X %08X, config at 0x%08X", p[0],
                   options_.hardwareType, options_.versionByte2, major_, minor_, options_.unitId[0],
                   options_.unitId[1], options_.unitId[2], options_.configBase)};
}

// Marks the notice as sent so that it goes at most once, and puts the unit into its application,
// so frames are ignored until OnToolConnected clears that. The frame is due kNoticeGapMs after the
// call.
Outgoing SimUnit::Notice() {
    noticeSent_ = true;
    applicationRunning_ = true;
    ++counters_.notices;
    return {BuildUnitFrame(kCmdOperationMode, {}), true,
            "operation-mode notice (--notice-after-block); the unit now runs its application", kNoticeGapMs};
}

// The payload is the 16-bit block number, and the trace text is built only when tracing is on.
Outgoing SimUnit::Ack(uint16_t block, const std::string& why) {
    ++counters_.acksSent;
    std::vector<uint8_t> p;
    Put16(p, block);
    std::string text;
    if (trace_) text = Format("ack block %u", block) + (why.empty() ? "" : " (" + why + ")");
    return {BuildUnitFrame(kCmdAck, p), true, std::move(text)};
}

// A NACK carries no payload; its block number and reason appear only in the trace.
Outgoing SimUnit::Nack(uint16_t block, const std::string& why) {
    ++counters_.nacksSent;
    return {BuildUnitFrame(kCmdNack, {}), true, Format("nack block %u: ", block) + why};
}

std::vector<Outgoing> SimUnit::OnFrame(uint8_t command, std::span<const uint8_t> payload, int64_t nowMs) {
    const std::string what =
        trace_ ? DescribeToolFrame(command, payload) + Format(" (%zu-byte frame)", payload.size() + kFrameOverheadBytes)
               : std::string();
    // During a restart or while the application runs, each frame is ignored without counting or
    // answering, and the announcement state is left as it was.
    if (restarting_) {
        Trace("tool>unit " + what + " -- ignored, the unit is restarting");
        return {};
    }
    if (applicationRunning_) {
        Trace("tool>unit " + what + " -- ignored, the unit runs its application");
        return {};
    }
    Trace("tool>unit " + what);

    bool keepAnnouncing = false;
    std::vector<Outgoing> out;
    switch (command) {
        case kCmdFirmwareBlock:
        case kCmdConfigBlock:
            out = OnUploadBlock(command, payload, nowMs, keepAnnouncing);
            break;
        case kCmdRead:
            out = OnRead(payload);
            break;
        case kCmdJump:
            ++counters_.jumps;
            Trace("           jump accepted; nothing to answer");
            break;
        default:
            ++counters_.otherFrames;
            Trace("           not a command the unit takes; ignored");
            break;
    }
    // The first frame handled stops announcements, with two exceptions. A resent final block of a
    // firmware already verified sets keepAnnouncing. A firmware just verified sets restarting_,
    // and OnTick turns announcing back on when the restart ends.
    if (announcing_ && !keepAnnouncing && !restarting_) {
        announcing_ = false;
        Trace("           first frame from the tool: announcements stop");
    }
    return out;
}

std::vector<Outgoing> SimUnit::OnUploadBlock(uint8_t job, std::span<const uint8_t> p, int64_t nowMs, bool& keepAnnouncing) {
    ++counters_.blockFrames;
    if (p.size() < kUploadHeaderBytes)
        return {Nack(0, Format("a %zu-byte payload is too short for an upload block", p.size()))};
    const uint16_t id = Get16(p, 0), block = Get16(p, 2), count = Get16(p, 4);
    // Injected NACKs count every block frame received, including malformed ones, and they come
    // before the range and transfer checks. With --nack-every 3 the 3rd, 6th and 9th block frames
    // are refused and their data is not kept.
    if (options_.nackEvery != 0 && counters_.blockFrames % options_.nackEvery == 0) {
        ++counters_.injectedNacks;
        return {Nack(block, Format("injected (--nack-every %u)", options_.nackEvery))};
    }
    if (count == 0 || block == 0 || block > count)
        return {Nack(block, Format("block %u of %u is out of range", block, count))};

    // A block belongs to the current transfer only when job, transfer id and block count all
    // match. A resent block 1 of the same transfer therefore counts as a resend instead of
    // starting over.
    const bool sameTransfer = assembling_ && uploads_[assembly_.record].job == job &&
                              uploads_[assembly_.record].transferId == id && uploads_[assembly_.record].blockCount == count;
    if (!sameTransfer) {
        if (block != 1)
            return {Nack(block, Format("transfer id 0x%04X (%u blocks) was never started; a transfer starts with block 1",
                                       id, count))};
        // The replaced record stays in uploads_ and is reported as abandoned only if it had not
        // yet reached an outcome.
        if (assembling_ && uploads_[assembly_.record].outcome == UploadOutcome::InProgress)
            Trace(Format("           %s upload id 0x%04X abandoned", JobName(uploads_[assembly_.record].job),
                         uploads_[assembly_.record].transferId));
        UploadRecord rec;
        rec.job = job;
        rec.transferId = id;
        rec.blockCount = count;
        uploads_.push_back(rec);
        assembly_.record = uploads_.size() - 1;
        // Only blocks 1 to count-1 hold data, and the last block carries check values. A 4-block
        // transfer reserves 3 * kUploadBlockBytes bytes and three size slots, where zero means the
        // block has not arrived.
        assembly_.data.assign(size_t{count - 1u} * kUploadBlockBytes, 0);
        assembly_.blockBytes.assign(count - 1u, 0);
        assembling_ = true;
        Trace(Format("           new %s upload: transfer id 0x%04X, %u blocks", JobName(job), id, count));
    }
    if (block == count) return OnFinalBlock(p, nowMs, keepAnnouncing);

    UploadRecord& rec = uploads_[assembly_.record];
    const size_t bytes = p.size() - kUploadHeaderBytes;
    const bool lastData = block == count - 1;
    // Every data block except the last must be full; the last data block may carry from 1 to
    // kUploadBlockBytes bytes.
    if (bytes == 0 || bytes > kUploadBlockBytes || (!lastData && bytes != kUploadBlockBytes))
        return {Nack(block, Format("block %u carries %zu data bytes, expected %s", block, bytes,
                                   lastData ? "1 to 48" : "48"))};

    const auto data = p.subspan(kUploadHeaderBytes);
    const auto at = assembly_.data.begin() + static_cast<std::ptrdiff_t>((block - 1u) * kUploadBlockBytes);
    std::string note;
    uint8_t& have = assembly_.blockBytes[block - 1u];
    // A slot that is not zero means the block came before. The resend is compared by size and
    // content so that a change shows in the trace, and the new data replaces the old either way.
    if (have != 0) {
        ++rec.resends;
        ++counters_.resends;
        note = "resend";
        if (have != bytes || !std::equal(data.begin(), data.end(), at)) note = "resend with different data";
    } else {
        ++rec.distinctBlocks;
    }
    // A new or changed block puts a finished record back in progress, so its final block will be
    // checked again. An identical resend leaves a Verified, Mismatch or Refused outcome as it was.
    if (rec.outcome != UploadOutcome::InProgress && note != "resend") rec.outcome = UploadOutcome::InProgress;
    std::copy(data.begin(), data.end(), at);
    have = static_cast<uint8_t>(bytes);

    std::vector<Outgoing> out{Ack(block, note)};
    // The notice follows the ACK of the chosen block in the same reply list, and it is sent only
    // once.
    if (options_.noticeAfterBlock == block && !noticeSent_) out.push_back(Notice());
    return out;
}

std::vector<Outgoing> SimUnit::OnFinalBlock(std::span<const uint8_t> p, int64_t nowMs, bool& keepAnnouncing) {
    UploadRecord& rec = uploads_[assembly_.record];
    const uint16_t block = rec.blockCount;
    if (p.size() != kFinalBlockPayloadBytes)
        return {Nack(block, Format("the final block has a %zu-byte payload, expected 11", p.size()))};

    // Every data block must have arrived before the check values are tested. The NACK lists at
    // most kMissingBlocksListed of them, so missing blocks 2, 4, 5, 7, 8 and 9 are reported as "6
    // data block(s) missing: 2, 4, 5, 7, 8, ...".
    std::vector<uint32_t> missing;
    for (size_t i = 0; i < assembly_.blockBytes.size(); ++i)
        if (assembly_.blockBytes[i] == 0) missing.push_back(static_cast<uint32_t>(i + 1));
    if (!missing.empty()) {
        std::string list;
        for (size_t i = 0; i < std::min(missing.size(), kMissingBlocksListed); ++i)
            list += (i ? ", " : "") + std::to_string(missing[i]);
        if (missing.size() > kMissingBlocksListed) list += ", ...";
        return {Nack(block, Format("%zu data block(s) missing: ", missing.size()) + list)};
    }

    const bool again = rec.checked;
    if (again) {
        ++rec.resends;
        ++counters_.resends;
    } else {
        ++rec.distinctBlocks;
    }
    // The length is the full blocks before the last data block plus that block's size. A 4-block
    // transfer whose third block held 10 bytes gives 2 * kUploadBlockBytes + 10, and a 1-block
    // transfer has no data and length 0.
    const size_t length =
        rec.blockCount >= 2 ? size_t{rec.blockCount - 2u} * kUploadBlockBytes + assembly_.blockBytes.back() : 0;
    const std::span<const uint8_t> image(assembly_.data.data(), length);
    // The earlier outcome lets the code below recognise a repeated, unchanged final block without
    // storing or restarting again.
    const UploadOutcome before = rec.outcome;
    rec.checked = true;
    rec.sent = {p[6], Get32(p, 7)};
    rec.computed = ComputeCheckValues(image);
    rec.dataLength = length;

    // On a mismatch, memory_ and firmware_ are left untouched, and the outcome stays Mismatch
    // until a new or changed block reopens the record.
    if (rec.sent.XOR8 != rec.computed.XOR8 || rec.sent.SUM32 != rec.computed.SUM32) {
        rec.outcome = UploadOutcome::Mismatch;
        return {Nack(block, "check values differ: sent " + CheckText(rec.sent) + ", received data gives " +
                                CheckText(rec.computed) + "; previous image kept")};
    }
    // A configuration must fill the memory exactly; firmware length is not limited here.
    if (rec.job == kCmdConfigBlock && length != kConfigImageSize) {
        rec.outcome = UploadOutcome::Refused;
        rec.note = Format("a configuration image is %zu bytes, this one %zu", kConfigImageSize, length);
        return {Nack(block, rec.note + "; previous image kept")};
    }

    rec.outcome = UploadOutcome::Verified;
    std::string why;
    if (rec.job == kCmdConfigBlock) {
        // An unchanged image already verified for this record is not stored again and raises no
        // event. With --corrupt-stored the memory differs from the image in one byte, so a resent
        // final block stores the image again and inverts that byte again.
        if (before == UploadOutcome::Verified && std::equal(image.begin(), image.end(), memory_.begin())) {
            why = "already stored";
        } else {
            std::copy(image.begin(), image.end(), memory_.begin());
            events_.push_back(UnitEvent::ConfigStored);
            why = Format("check values match; stored at 0x%08X", options_.configBase);
            if (options_.corruptStoredAt) {
                memory_[*options_.corruptStoredAt] ^= 0xFF;
                why += Format(", byte %u inverted (--corrupt-stored)", *options_.corruptStoredAt);
            }
        }
    } else if (hasFirmware_ && before == UploadOutcome::Verified && std::equal(image.begin(), image.end(), firmware_.begin(), firmware_.end())) {
        // The acknowledgement of the final block was lost; the unit has restarted already
        // and keeps announcing itself for the tool's next step.
        why = "already verified";
        keepAnnouncing = true;
    } else {
        // A new firmware replaces the old one, raises an event and starts the restart. With nowMs
        // 1000 and replyDelayMs_ 0, frames are ignored until OnTick runs at 1000 +
        // kRestartSilenceMs or later.
        firmware_.assign(image.begin(), image.end());
        hasFirmware_ = true;
        events_.push_back(UnitEvent::FirmwareVerified);
        restarting_ = true;
        restartEndMs_ = nowMs + replyDelayMs_ + kRestartSilenceMs;
        why = Format("check values match; %zu bytes of firmware; restarting", length);
    }
    std::vector<Outgoing> out{Ack(block, why)};
    // The notice can also follow the final block's ACK when noticeAfterBlock equals the block
    // count.
    if (options_.noticeAfterBlock == block && !noticeSent_) out.push_back(Notice());
    return out;
}

std::vector<Outgoing> SimUnit::OnRead(std::span<const uint8_t> p) {
    ++counters_.readRequests;
    // A malformed request gets no reply at all, only a trace line.
    if (p.size() != kReadRequestBytes) {
        Trace(Format("           a read request has a 6-byte payload, this one %zu: not answered", p.size()));
        return {};
    }
    const uint32_t address = Get32(p, 0);
    const uint32_t count = Get16(p, 4);
    // The bounds are taken in 64 bits, so begin plus the image size cannot wrap.
    const uint64_t begin = options_.configBase, end = begin + kConfigImageSize;
    // Only the configuration memory is there to read: what lies outside it is answered
    // with no bytes, so that a wrong address shows in the trace and the tool is not stalled.
    size_t n = 0, offset = 0;
    std::string note;
    if (address >= begin && address < end) {
        offset = address - begin;
        // The count is clipped to the memory's end and to what one reply can carry. A request that
        // starts inside but runs past the end returns fewer bytes than asked and notes this in the
        // trace.
        n = std::min<size_t>({count, kConfigImageSize - offset, kMaxReadReplyBytes});
        if (n < count) note = Format(" (clipped: %u asked, memory ends at 0x%08llX)", count, static_cast<unsigned long long>(end));
    } else if (count != 0) {
        note = Format(" (outside the configuration memory 0x%08llX..0x%08llX)", static_cast<unsigned long long>(begin),
                      static_cast<unsigned long long>(end - 1));
    }
    // The reply echoes the requested address, then gives the count actually sent, then the bytes.
    std::vector<uint8_t> reply;
    Put32(reply, address);
    Put16(reply, static_cast<uint32_t>(n));
    reply.insert(reply.end(), memory_.begin() + static_cast<std::ptrdiff_t>(offset),
                 memory_.begin() + static_cast<std::ptrdiff_t>(offset + n));
    return {{BuildUnitFrame(kCmdRead, reply), true, Format("read reply addr 0x%08X n %zu", address, n) + note}};
}

std::vector<Outgoing> SimUnit::OnTick(int64_t nowMs) {
    std::vector<Outgoing> out;
    // Ending the restart switches to the restarted firmware version and starts announcing at once,
    // so a connected tool gets its first announcement in this same call.
    if (restarting_ && nowMs >= restartEndMs_) {
        restarting_ = false;
        major_ = kRestartedFirmwareMajor;
        minor_ = kRestartedFirmwareMinor;
        announcing_ = true;
        nextAnnounceMs_ = nowMs;
        Trace(Format("           restarted with firmware %u.%u", major_, minor_));
    }
    // Announcements go only to a connected tool, repeating kAnnounceIntervalMs after the tick that
    // sent the last one.
    if (connected_ && announcing_ && !restarting_ && nowMs >= nextAnnounceMs_) {
        out.push_back(Announcement());
        nextAnnounceMs_ = nowMs + kAnnounceIntervalMs;
    }
    return out;
}

// kNever means no timed work is pending. During a restart, its end is the deadline even with no
// tool connected.
int64_t SimUnit::NextDeadline() const {
    if (restarting_) return restartEndMs_;
    if (connected_ && announcing_) return nextAnnounceMs_;
    return kNever;
}

// A connection during a restart does not start announcing; OnTick does that when the restart ends.
void SimUnit::OnToolConnected(int64_t nowMs) {
    connected_ = true;
    applicationRunning_ = false;  // a fresh conversation, as after a reconnection
    if (!restarting_) {
        announcing_ = true;
        nextAnnounceMs_ = nowMs;
    }
}

// Only pauses announcements; upload assembly, memory and firmware carry over to the next
// connection.
void SimUnit::OnToolDisconnected() { connected_ = false; }

// Hands over the events since the last call and leaves the list empty.
std::vector<UnitEvent> SimUnit::TakeEvents() { return std::exchange(events_, {}); }

}  // namespace orvel::sim
