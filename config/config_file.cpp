/*
 * Decides whether a file's bytes are a configuration a unit would accept, and whether the editor
 * would send those very bytes back after showing them. ConfigFileFault tests the sizes first and
 * then turns CheckConfigImage's verdict into a sentence for the technician, which
 * InvalidConfigFileMessage prefixes. EditorRoundTripFault decodes the image and rebuilds the
 * editor's values the way loading a file leaves them. It then passes them through the same
 * FieldsForWrite and BuildConfigImage a write uses and compares the result with the input.
 */
#include "config/config_file.h"

#include <algorithm>
#include <array>
#include <variant>

#include "config/conformance.h"
#include "config/field_validation.h"

namespace orvel {

std::optional<std::string> ConfigFileFault(std::span<const uint8_t> bytes, uint64_t fileSize) {
    // Both the size reported for the file and the bytes handed over must be 2032, so a 2033-byte
    // read of a longer file fails here, and the message quotes fileSize.
    if (fileSize != kConfigImageSize || bytes.size() != kConfigImageSize)
        return "o arquivo tem " + std::to_string(fileSize) + " bytes; uma configuração tem " +
               std::to_string(kConfigImageSize) + ".";
    // first<kConfigImageSize>() needs the span to hold at least 2032 bytes, which the test above
    // ensures.
    switch (CheckConfigImage(bytes.first<kConfigImageSize>())) {
        case ImageVerdict::Valid: return std::nullopt;
        case ImageVerdict::BadMagic: return "o arquivo não começa com CA FE F0 DA.";
        case ImageVerdict::BadLength: return "o comprimento declarado passa do fim da configuração.";
        case ImageVerdict::BadSum: return "a soma de verificação não confere.";
    }
    return "formato desconhecido.";
}

std::string InvalidConfigFileMessage(const std::string& why) { return "Arquivo de configuração inválido: " + why; }

std::optional<std::string> EditorRoundTripFault(std::span<const uint8_t, kConfigImageSize> image) {
    constexpr const char* kNotByteForByte = "o editor não enviaria exatamente os bytes do arquivo.";
    const ConfigFields fields = DecodeConfigImage(image);
    // What the editor shows after the lists were emptied, as loading a file does.
    EditorValues shown;
    // A value missing from its table becomes -1, the same empty selection ClearConfigLists leaves.
    auto listed = [](std::span<const int32_t> table, uint16_t value) { return TableIndex(table, value).value_or(-1); };
    shown.PING = listed(kPingTable, fields.PING);
    shown.A232 = listed(kRateTable, fields.A232);
    shown.B232 = listed(kRateTable, fields.B232);
    // Listed in the order of the editor's edit indices, so numbers[i] goes into the box that
    // shown.texts[i] stands for.
    const std::array<uint32_t, kConfigEditCount> numbers = {
        fields.ACP, fields.ACN, fields.VMX, fields.TVMX, fields.VCH,  fields.TVCH, fields.RPX,
        fields.TRPX, fields.TOSC, fields.XOSC, fields.VBGL, fields.RBGL, fields.TBGL};
    for (size_t i = 0; i < kConfigEditCount; ++i) shown.texts[i] = std::to_string(numbers[i]);
    // A digit over its limit has no boxes to show it in: the boxes would keep whatever they
    // showed before, and no state of them gives that digit back.
    const std::pair<uint8_t, DigitLimits> options[] = {
        {fields.OPT_ACP, kAccelerationDigitLimits}, {fields.OPT_ACN, kAccelerationDigitLimits},
        {fields.OPT_VMX, kConditionDigitLimits},    {fields.OPT_VCH, kConditionDigitLimits},
        {fields.OPT_RPX, kConditionDigitLimits},    {fields.OPT_OSC, kConditionDigitLimits},
        {fields.OPT_BGL, kConditionDigitLimits}};
    for (const auto& [option, limits] : options)
        if (!BuzzerDigitOk(option, limits) || !EventDigitOk(option, limits)) return kNotByteForByte;
    shown.OPT_ACP = fields.OPT_ACP;
    shown.OPT_ACN = fields.OPT_ACN;
    shown.OPT_VMX = fields.OPT_VMX;
    shown.OPT_VCH = fields.OPT_VCH;
    shown.OPT_RPX = fields.OPT_RPX;
    shown.OPT_OSC = fields.OPT_OSC;
    shown.OPT_BGL = fields.OPT_BGL;

    // This is the check a write makes, so a number the editor refuses yields the message the
    // technician would see on writing.
    const std::variant<ConfigFields, FieldFault> checked = FieldsForWrite(shown);
    if (const auto* fault = std::get_if<FieldFault>(&checked)) {
        // The editor's box says it on two lines; here it is one.
        std::string message = fault->message;
        for (size_t at; (at = message.find("\r\n")) != std::string::npos;) message.replace(at, 2, " ");
        return message;
    }
    std::array<uint8_t, kConfigImageSize> sent{};
    BuildConfigImage(std::get<ConfigFields>(checked), sent);
    // All 2032 bytes are compared, so a file whose fields all match is still refused if its
    // length, sum or bytes from 39 on differ from what BuildConfigImage writes.
    if (!std::equal(sent.begin(), sent.end(), image.begin())) return kNotByteForByte;
    return std::nullopt;
}

}  // namespace orvel
