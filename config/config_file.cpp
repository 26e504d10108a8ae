#include "config/config_file.h"

namespace orvel {

std::optional<std::string> ConfigFileFault(std::span<const uint8_t> bytes, uint64_t fileSize) {
    if (fileSize != kConfigImageSize || bytes.size() != kConfigImageSize)
        return "o arquivo tem " + std::to_string(fileSize) + " bytes; uma configuração tem " +
               std::to_string(kConfigImageSize) + ".";
    switch (CheckConfigImage(bytes.first<kConfigImageSize>())) {
        case ImageVerdict::Valid: return std::nullopt;
        case ImageVerdict::BadMagic: return "o arquivo não começa com CA FE F0 DA.";
        case ImageVerdict::BadLength: return "o comprimento declarado passa do fim da configuração.";
        case ImageVerdict::BadSum: return "a soma de verificação não confere.";
    }
    return "formato desconhecido.";
}

std::string InvalidConfigFileMessage(const std::string& why) { return "Arquivo de configuração inválido: " + why; }

}  // namespace orvel
