/*
 * Builds and checks the serial link's frames. WriteFrame lays out the header, the payload and a
 * 24-bit big-endian byte sum in a buffer of exactly the frame's size. BuildFrameFrom, BuildFrame
 * and BuildFrameInto differ only in sender address, payload limit and where the bytes live.
 * CheckFrame applies its tests in a fixed order and returns at the first that fails.
 */
#include "link/frame.h"

#include <algorithm>

namespace orvel {

// Wraps modulo 2^32. At most 1024 summed bytes stay under 2^24 (1024 × 255 = 261120), so the
// 24-bit field loses nothing.
uint32_t ByteSum(std::span<const uint8_t> bytes) {
    uint32_t s = 0;
    for (uint8_t b : bytes) s += b;
    return s;
}

namespace {

// Writes the frame into out, which the caller sized to payload + kFrameOverheadBytes.
void WriteFrame(uint8_t address, uint8_t command, std::span<const uint8_t> payload, std::span<uint8_t> out) {
    const size_t n = payload.size();
    out[0] = kFrameStart;
    out[1] = address;
    out[2] = command;
    // The length is big-endian: a 300-byte payload gives 0x01 0x2C.
    out[3] = static_cast<uint8_t>(n >> 8);
    out[4] = static_cast<uint8_t>(n);
    std::copy(payload.begin(), payload.end(), out.begin() + kFrameHeaderBytes);
    const size_t summed = n + kFrameHeaderBytes;
    // The sum covers header and payload, so it is taken after the copy. For example, an empty jump
    // frame sums 0xBC+0x21+0x05 = 0xE2 and ends 00 00 E2.
    const uint32_t s = ByteSum(out.first(summed));
    out[summed] = static_cast<uint8_t>(s >> 16);
    out[summed + 1] = static_cast<uint8_t>(s >> 8);
    out[summed + 2] = static_cast<uint8_t>(s);
}

}  // namespace

std::vector<uint8_t> BuildFrameFrom(uint8_t address, uint8_t command, std::span<const uint8_t> payload) {
    if (payload.size() > 0xFFFF) return {};
    std::vector<uint8_t> f(payload.size() + kFrameOverheadBytes);
    WriteFrame(address, command, payload, f);
    return f;
}

std::span<const uint8_t> BuildFrameInto(uint8_t command, std::span<const uint8_t> payload, std::span<uint8_t> out) {
    const size_t n = payload.size();
    if (n > kMaxPayloadBytes || n + kFrameOverheadBytes > out.size()) return {};
    WriteFrame(kToolToUnit, command, payload, out);
    return out.first(n + kFrameOverheadBytes);
}

std::vector<uint8_t> BuildFrame(uint8_t command, std::span<const uint8_t> payload) {
    // The unit takes at most 1019 payload bytes; a larger frame is never sent.
    if (payload.size() > kMaxPayloadBytes) return {};
    return BuildFrameFrom(kToolToUnit, command, payload);
}

FrameCheck CheckFrame(std::span<const uint8_t> bytes) {
    FrameCheck c;
    if (bytes.size() < kFrameOverheadBytes) return c;
    if (bytes[0] != kFrameStart) {
        c.verdict = FrameVerdict::BadStart;
        return c;
    }
    const size_t n = (size_t{bytes[3]} << 8) | bytes[4];
    c.frameBytes = n + kFrameOverheadBytes;
    // Tested before the truncation check, so an oversized length is rejected without summing.
    if (n + kFrameHeaderBytes > kMaxSummedBytes) {
        c.verdict = FrameVerdict::LengthTooLarge;
        return c;
    }
    if (c.frameBytes > bytes.size()) {
        c.verdict = FrameVerdict::TruncatedOrBadSum;
        return c;
    }
    const size_t summed = n + kFrameHeaderBytes;
    const uint32_t sent = (uint32_t{bytes[summed]} << 16) | (uint32_t{bytes[summed + 1]} << 8) | bytes[summed + 2];
    if (ByteSum(bytes.first(summed)) != sent) {
        c.verdict = FrameVerdict::TruncatedOrBadSum;
        return c;
    }
    if ((bytes[1] & 0x0F) != 0x02) {
        c.verdict = FrameVerdict::WrongDestination;
        return c;
    }
    c.verdict = FrameVerdict::Ok;
    c.command = bytes[2];
    // The payload view points into the caller's bytes and is valid only while they are.
    c.payload = bytes.subspan(kFrameHeaderBytes, n);
    return c;
}

}  // namespace orvel
