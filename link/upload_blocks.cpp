/*
 * Checks whether an image can be uploaded, and writes each block's payload into a caller's fixed
 * buffer; UploadBlockPayload copies that view into a vector. The final block is recognised only by
 * its number equalling BlockCount, so it carries the check values and never data.
 */
#include "link/upload_blocks.h"

#include <algorithm>
#include <cstdio>

namespace orvel {

namespace {
constexpr size_t kCheckValueBytes = 5;  // XOR8, SUM32

// Writes only the low 16 bits of v, high byte first: 0x12345 gives 0x23, 0x45.
void PutBe16(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 8);
    out[1] = static_cast<uint8_t>(v);
}
}  // namespace

std::optional<std::string> UploadRefusal(const uint8_t* data, uint32_t dataLength) {
    if (data == nullptr && dataLength != 0) return std::string("A imagem a ser enviada não está disponível!");
    // With dataLength at most 2^32-1 the count cannot overflow; 3,145,632 bytes (65,534 full
    // blocks) give 65,535 and pass, while 48 more bytes give 65,536 and are refused.
    const uint64_t blocks = UploadBlockCount(dataLength);
    if (blocks > kMaxUploadBlocks) {
        char text[120];
        std::snprintf(text, sizeof text, "A imagem é grande demais para ser enviada!\r\nBlocos = %llu (máximo %u)",
                      static_cast<unsigned long long>(blocks), kMaxUploadBlocks);
        return std::string(text);
    }
    return std::nullopt;
}

std::optional<std::span<const uint8_t>> UploadBlockPayloadInto(const TransferJob& job, uint32_t block,
                                                               UploadPayloadBuffer& out) {
    if (block == 0 || block > job.BlockCount) return std::nullopt;
    PutBe16(&out[0], job.TransferId);
    PutBe16(&out[2], block);
    PutBe16(&out[4], job.BlockCount);
    if (block == job.BlockCount) {
        out[6] = job.XOR8;
        PutBe16(&out[7], job.SUM32 >> 16);
        PutBe16(&out[9], job.SUM32);
        return std::span<const uint8_t>(out.data(), kUploadHeaderBytes + kCheckValueBytes);
    }
    // block is at least 1 here, so block - 1 cannot wrap; block 3 starts at byte 96.
    const uint64_t begin = uint64_t{block - 1} * kUploadBlockBytes;
    // A BlockCount larger than the data needs yields nullopt past the data instead of a read
    // beyond it.
    if (job.Data == nullptr || begin >= job.DataLength) return std::nullopt;
    // A short last block: DataLength 100, block 3 copies bytes 96..99, a 10-byte payload.
    const uint64_t end = std::min<uint64_t>(begin + kUploadBlockBytes, job.DataLength);
    std::copy(job.Data + begin, job.Data + end, out.begin() + kUploadHeaderBytes);
    return std::span<const uint8_t>(out.data(), kUploadHeaderBytes + static_cast<size_t>(end - begin));
}

std::optional<std::vector<uint8_t>> UploadBlockPayload(const TransferJob& job, uint32_t block) {
    UploadPayloadBuffer buffer;
    const auto payload = UploadBlockPayloadInto(job, block, buffer);
    if (!payload) return std::nullopt;
    return std::vector<uint8_t>(payload->begin(), payload->end());
}

}  // namespace orvel
